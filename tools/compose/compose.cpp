/*
 * Chains parser, synthesizer and writer. Samples are made in the order of the score's instruments,
 * because cells refer to them by that position.
 */
#include "tools/compose/compose.h"

#include "tools/compose/module_writer.h"
#include "tools/compose/score.h"
#include "tools/compose/synth.h"

namespace compose {

std::vector<uint8_t> ComposeModule(const std::string& scoreText, const std::string& scoreName) {
  Score score = ParseScore(scoreText, scoreName);
  std::vector<Sample> samples;
  for (const Instrument& in : score.instruments) samples.push_back(Synthesize(in, scoreName));
  return WriteModule(score, samples);
}

}  // namespace compose
