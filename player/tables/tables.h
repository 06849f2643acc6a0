// The mixing tables: everything the interrupt would otherwise multiply,
// divide or take a logarithm for, computed once before playback.
#pragma once

#include <cstdint>

namespace player {

// The periods of the module format's three octaves (C-1 .. B-3), lowest
// note first, by note index; entries 36 to 39 are 0.
constexpr int kPeriodNotes = 36;
constexpr int kNoteIndices = 40;
inline constexpr uint16_t PeriodTable[kNoteIndices] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // octave 1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // octave 2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,  // octave 3
    0,   0,   0,   0};
// The 16 tick rates of effect F, in 1/16 ticks per second.
extern const uint16_t TickRateTable[16];

// StepTable at `offset` in PlayerBlock: for every period 0..1023 the advance
// per output sample (16-bit fraction, 8-bit whole part) and the note index.
// The intro builds it for its mixing rate (player/mixer/mixer.h) and this
// base rate; the tools build it as the intro does.
constexpr uint16_t kBaseRate = 8000;
void BuildStepTable(uint16_t offset, uint16_t mixingRate, uint16_t baseRate);
// VolumeTable: row v (0..64), column b: the signed byte b scaled by v / 64.
void BuildVolumeTable();
// ScaledTickRateTable: floor(TickRateTable[k] x 4096 / mixingRate).
void FillScaledTickRateTable(uint16_t mixingRate);
// NoteStepTable: the PlayerBlock offset of each note's StepTable entry.
void FillNoteStepTable();

// One StepTable entry as the sequencer reads it, by PlayerBlock offset.
struct StepEntry {
  uint16_t fraction;
  uint8_t integer;
  uint8_t noteIndex;
};
StepEntry ReadStepEntry(uint16_t blockOffset);

}  // namespace player
