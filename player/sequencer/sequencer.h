// The row sequencer: on the first tick of each row it reads the next row of
// the current pattern, starts notes and samples and runs each channel's row
// effect through EffectTable; on the five ticks between rows it runs each
// channel's per-tick routine. It walks the order list and loops the song.
#pragma once

#include <cstdint>

#include "player/loader/module_layout.h"

namespace player {

constexpr int kTicksPerRow = 6;
constexpr int kRowsPerPattern = 64;
constexpr uint8_t kDefaultTickRate = 6;

// One channel's 4 bytes of a pattern row.
struct PatternCell {
  uint8_t bytes[4];
  uint16_t Period() const { return static_cast<uint16_t>(((bytes[0] & 0x03) << 8) | bytes[1]); }
  uint8_t Sample() const { return static_cast<uint8_t>((bytes[0] & 0x10) | (bytes[2] >> 4)); }
  uint8_t Effect() const { return bytes[2] & 0x0F; }
  uint8_t Param() const { return bytes[3]; }
};

using RowEffect = void (*)(int channel, const PatternCell& cell);
using TickRoutine = void (*)(int channel, const PatternCell& cell, int tick);

// What ChannelState's tickRoutine word holds: the index of the channel's
// per-tick routine in TickRoutines.
enum TickRoutineId : uint16_t {
  kNoEffectRoutine,
  kArpeggioRoutine,
  kPortaUpRoutine,
  kPortaDownRoutine,
  kTonePortaRoutine,
  kVibratoRoutine,
  kTickRoutineCount
};

extern const RowEffect EffectTable[16];
extern const TickRoutine TickRoutines[kTickRoutineCount];

// One tick; called by the mixer whenever its tick accumulator carries.
void PlayerTick();
// Continues at row 0 of the next order position; RowCounter := rowCounter.
// The end of a pattern calls it with 0, after the row tick's count.
void NextOrder(uint8_t rowCounter);
// The RowCounter a pattern break (effect D) leaves, from inside a row tick:
// one before 0, so that the count at the end of that same row tick wraps it
// to 0 and the new pattern plays its 64 rows from row 0. D's parameter is
// not read: the new pattern always starts at its row 0.
constexpr uint8_t kBreakRowCounter = 255;
// Voices silent, song at its first order position, first tick a row tick.
void ResetChannels();

// Row effects of the sequencer itself.
void NoEffect(int channel, const PatternCell& cell);
void NoEffect(int channel, const PatternCell& cell, int tick);
void RowJump(int channel, const PatternCell& cell);      // B
void SetVolume(int channel, const PatternCell& cell);    // C
void NextOrder(int channel, const PatternCell& cell);    // D
void SetTickRate(int channel, const PatternCell& cell);  // F

// The row read at the last row tick; the per-tick routines work with it.
extern PatternCell CurrentRow[4];

}  // namespace player
