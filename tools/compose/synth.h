// Synthesis of one instrument into 8-bit signed sample data, at the rate a
// common tracker plays note C-2 (8363 samples per second), so that a pitched
// instrument sounds the C of its octave at note C-2 and its loop holds whole
// cycles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/compose/score.h"

namespace compose {

constexpr double kSynthesisRate = 8363.0;
// The longest sample this player keeps whole (its loader's limit).
constexpr uint32_t kMaxSampleBytes = 65247;
// The loudest sample value written: a little below full scale.
constexpr int kPeak = 120;
// Bytes after the loop's end that repeat its start, for a mixer that fetches
// a little past the end before it wraps.
constexpr uint32_t kLoopTail = 16;

struct Sample {
  std::string name;
  std::vector<int8_t> data;  // even length
  uint32_t loopStart = 0;    // bytes, even; 0 with loopLength 0: no loop
  uint32_t loopLength = 0;   // bytes, even
  int volume = 64;
};

// The instrument's sample. Throws a support::Failure for one that cannot be
// made, named as "SCORENAME:LINE: instrument 'NAME': why".
Sample Synthesize(const Instrument& instrument, const std::string& scoreName);

}  // namespace compose
