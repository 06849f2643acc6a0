// The score: a plain-text description of a four-channel tracker song, its
// instruments given as synthesis parameters. music/README.md describes the
// text; ParseScore turns it into this model and throws a support::Failure for
// the first error, "NAME:LINE: message".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "player/tables/tables.h"

namespace compose {

constexpr int kChannels = 4;
constexpr int kRows = 64;
constexpr int kNotes = player::kPeriodNotes;  // C-1 .. B-3, as player::PeriodTable has them
constexpr int kMaxInstruments = 31;
constexpr int kMaxOrder = 128;
// The player loads at most 63 patterns, and the sample data must begin below
// file offset 65536: 1084 + 62 x 1024 = 64572 is the last that does.
constexpr int kMaxPatterns = 62;
constexpr int kMaxTitle = 20;
constexpr int kMaxInstrumentName = 22;

enum class Wave { kPulse, kSaw, kTriangle, kSine, kNoise };

// Times are in milliseconds and frequencies in hertz, as heard when the
// sample plays at note C-2 (8363 samples per second in common trackers).
struct Instrument {
  std::string name;
  int line = 0;
  Wave wave = Wave::kPulse;
  int octave = 4;          // pitched: note C-2 sounds the C of this octave
  double freq = 0;         // > 0: unpitched, this frequency at C-2
  double level = 1;        // the oscillator's level
  double width = 0.5;      // pulse width, 0..1 of a cycle
  double pwm = 0;          // width swing, once around per loop
  int loopCycles = 1;      // loop length in cycles
  int chorus = 0;          // a second oscillator beating this often per loop
  double noise = 0;        // level of a noise layer
  double noiseDecay = 0;   // > 0: the noise has its own decay of this length
  double sweepSemitones = 0;  // the pitch starts this far above the note ...
  double sweepMs = 0;         // ... and falls back with this time constant
  double attack = 1, hold = 0, decay = 200, sustain = 0;  // sustain > 0: loops
  double lowpass = 0, lowpassEnd = 0;  // one-pole low-pass, swept over the envelope
  double highpass = 0;                 // one-pole high-pass
  int volume = 64;
};

struct Cell {
  uint8_t note = 0;        // 0: none, else 1 + note index (1 = C-1)
  uint8_t instrument = 0;  // 0: none, else the sample number
  uint8_t effect = 0;
  uint8_t param = 0;
  bool operator==(const Cell&) const = default;
};

struct Pattern {
  std::string name;
  int line = 0;
  std::array<Cell, kRows * kChannels> cells{};  // row-major, channel 0 first
  std::array<int, kRows * kChannels> lines{};   // the score line that set each cell
  Cell& at(int row, int channel) { return cells[static_cast<size_t>(row * kChannels + channel)]; }
  const Cell& at(int row, int channel) const { return cells[static_cast<size_t>(row * kChannels + channel)]; }
};

struct Score {
  std::string title;
  std::vector<Instrument> instruments;  // sample k is instruments[k - 1]
  std::vector<Pattern> patterns;        // in the order they are defined
  std::vector<int> order;               // indices into patterns
};

Score ParseScore(const std::string& text, const std::string& name);

}  // namespace compose
