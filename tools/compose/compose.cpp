#include "tools/compose/compose.h"

#include "tools/compose/module_writer.h"
#include "tools/compose/score.h"
#include "tools/compose/synth.h"

namespace compose {

bool ComposeModule(const std::string& scoreText, const std::string& scoreName, std::vector<uint8_t>* moduleOut,
                   std::string* error) {
  Score score;
  if (!ParseScore(scoreText, scoreName, &score, error)) return false;
  std::vector<Sample> samples;
  for (const Instrument& in : score.instruments) {
    Sample s;
    std::string why;
    if (!Synthesize(in, &s, &why)) {
      *error = scoreName + ":" + std::to_string(in.line) + ": instrument '" + in.name + "': " + why;
      return false;
    }
    samples.push_back(std::move(s));
  }
  *moduleOut = WriteModule(score, samples);
  return true;
}

}  // namespace compose
