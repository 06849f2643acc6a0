// A module played by this player on the emulated PC, from PlayerStart on,
// through a chosen output device: its mixed values, or the device's sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "player/mixer/mixer.h"

namespace introtool {

// Timer interrupts a second while the player runs: 1193181 / 98.
using player::kInterruptsPerSecond;
// How long a render that plays to the song's end may last at most, unless told.
constexpr double kDefaultMaxSeconds = 30 * 60;

struct RenderOptions {
  uint16_t device = player::kSoundBlasterDevice;  // an OutputDevice code
  double seconds = 0;        // > 0: exactly this long, the song repeating as it does
  int loops = 1;             // else this many passes of the song,
  double maxSeconds = kDefaultMaxSeconds;  // but never longer than this
  bool wantSound = true;     // the device's sound at pc::kSoundRate
  bool wantMixed = false;    // the MixedValue of every interrupt
  // The sound's output stages on threads of their own, beside the machine
  // (the same samples), and the sound given from there: 1 for a render that
  // has a second processor to itself, 2 (the levels on one, the stages on
  // the other) for one that has two more; 0 renders it on the machine's.
  int soundThreads = 0;
  // When set, takes the sound in pieces, in order, as it is made, instead of
  // RenderResult::sound; with soundThreads, on the last of them.
  std::function<void(int16_t* samples, size_t count)> soundSink;  // may change them in place
  // When set, takes the mixed values in pieces, in order, instead of
  // RenderResult::mixed.
  std::function<void(const uint16_t* values, size_t count)> mixedSink;
  // When set (with wantSound), called once before the first sound with how
  // many samples the render gives, for an output that must say its length
  // first: the song's length is planned beforehand (PlannedSeconds). The
  // plan is exact (a stream gets the bytes a file gets); were it a sample
  // off at the end, the sound would still be held to the count announced.
  std::function<void(uint64_t samples)> soundLength;
  // Called now and then with the virtual seconds rendered so far.
  std::function<void(double seconds)> progress;
};

struct RenderResult {
  std::vector<int16_t> sound;  // unless a soundSink took it
  std::vector<uint16_t> mixed;
  double seconds = 0;  // virtual time rendered
  int passes = 0;      // passes of the song completed
  // The render ended (at maxSeconds, or at seconds) before the song had
  // completed its passes: for `seconds`, before its first pass ended.
  bool cut = false;
};

// A pass of the song ends where the sequencer comes back to a place it has
// read in that pass: the same order position, row, and count of rows read in
// the pattern (which ends the pattern after 64). In this player only the wrap
// to row 0 of order position 0 does that; B jumps within the pattern and D to
// the next position, so a jump back replays rows and goes on.
//
// A module the player cannot play is a support::Failure (bad input) whose
// message starts with `name`, the module's; what a sink throws comes
// through as it was thrown, the render ended there.
RenderResult RenderModule(const std::vector<uint8_t>& plainModule, const std::string& name,
                          const RenderOptions& options);

// The virtual seconds RenderModule renders with `options`, found by running
// the sequencer alone at the mixer's tick timing (a few milliseconds for any
// song). A module that cannot be played is RenderModule's support::Failure.
double PlannedSeconds(const std::vector<uint8_t>& plainModule, const std::string& name, const RenderOptions& options);

// The 16-bit sound scaled by a gain, saturating at 16 bits. It counts the
// samples that saturate and keeps the output's peak. A gain of 0 dB leaves
// every sample as it is. The factor is computed with the sound models' own
// exact functions, so the output is the same on every machine.
class Gain {
 public:
  explicit Gain(double db);
  // The gain that brings a peak magnitude (0..32768) to targetDbfs; 0 dB for silence.
  static Gain ToPeak(int peak, double targetDbfs);
  void Apply(int16_t* samples, size_t count);
  double db() const;
  uint64_t clipped() const { return clipped_; }
  int peak() const { return peak_; }  // the largest magnitude put out, 0..32768

 private:
  Gain(double factor, bool unity) : factor_(factor), unity_(unity) {}
  double factor_;
  bool unity_;
  uint64_t clipped_ = 0;
  int peak_ = 0;
};

// A magnitude as dBFS, 32768 being 0 dBFS; -infinity for 0.
double PeakDbfs(int peak);

}  // namespace introtool
