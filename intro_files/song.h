// The player made ready for a module on an emulated PC, as the intro makes
// it ready, and the song's passes: what render, play, info, pack, the web
// page, the fuzz targets and the benchmarks share.
//
// A pass ends where the sequencer comes back to a place it has read in the
// pass: the same order position, row, and count of rows read in the pattern
// (which ends the pattern after 64). The place decides all that follows, so
// from there the song repeats. This player's B jumps inside the current
// pattern without resetting that count and D moves to the next position,
// so a jump back replays rows and goes on.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "platform/machine.h"
#include "player/mixer/mixer.h"
#include "player/tables/tables.h"

namespace intro_files {

// The intro's mixing rate and the base rate of its step table.
using player::kMixingRate;
using player::kBaseRate;
// An 8-bit DAC at an unused port: a device with nothing to set up, for runs
// whose sound nobody hears.
constexpr uint16_t kQuietDevice = 0x0300;
// 0.25 s of the timer's interrupts (3044).
constexpr int kSettleInterrupts = static_cast<int>(player::kInterruptsPerSecond / 4 + 0.5);

// How the player is made ready for a module: the one recipe that the
// tools, the web page's check of a module, the fuzz targets and the
// benchmarks follow, with what differs
// between them passed in. Every step runs on the bound machine.
struct SongSetup {
  uint16_t device = kQuietDevice;  // the player's output device (player/mixer/mixer.h)
  uint16_t mixingRate = kMixingRate;
  uint16_t baseRate = kBaseRate;
};

// PlayerInit: the player's memory and the device. False when refused.
bool InitPlayer(const SongSetup& setup);
// InitPlayer, then LoadModule of "mod" from the machine's folder: 0, or
// the loader's result (kLoadNoMemory when PlayerInit refused), after which
// the player is shut down again.
uint8_t LoadSong(const SongSetup& setup);
// The step table for the rates and the volume table.
void BuildMixingTables(const SongSetup& setup);
// LoadSong and the mixing tables. When the player refuses the module, it
// is shut down again and a support::Failure (bad input) says why; with
// `name`, the module's, the message starts with it.
void PrepareSong(const SongSetup& setup);
void PrepareSong(const SongSetup& setup, const std::string& name);

// PlayerStart, then `settleInterrupts` interrupts (0.25 s) of the player's
// own silence with the sequencer held before the song starts from its
// beginning: every output stage has settled at the level it rests at while
// the player runs. The speaker would otherwise click: its silence is a low
// pulse of 35 in every 98 timer clocks, which keeps the cone driven two
// thirds of the time where it rested undriven before, and the cone's
// high-pass turns that step into a click of about -10 dBFS.
void StartSongSettled(int settleInterrupts = kSettleInterrupts);

// Where the sequencer reads its next row, as one number.
uint32_t NextRowPlace();
inline int PositionOf(uint32_t place) { return static_cast<int>(place >> 24); }
inline uint16_t RowOffsetOf(uint32_t place) { return static_cast<uint16_t>(place >> 8); }

// Counts the passes from the places of the rows read.
class PassCounter {
 public:
  // The row at `place` is read; true when it begins a new pass.
  bool RowRead(uint32_t place) {
    if (seen_.insert(place).second) return false;
    seen_.clear();
    seen_.insert(place);
    ++passes_;
    return true;
  }
  int passes() const { return passes_; }

 private:
  std::unordered_set<uint32_t> seen_;
  int passes_ = 0;
};

// Runs the sequencer alone up to its next tick, as the mixer's accumulator
// would: each timer interrupt adds TickIncrement, and each carry out of 16
// bits is a tick. Returns the interrupts that took (the tick itself is the
// caller's to run), or 0 when the rate is 0 and no tick ever comes.
uint32_t InterruptsToNextTick();

}  // namespace intro_files
