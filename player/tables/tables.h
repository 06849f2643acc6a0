// The mixing tables: everything the interrupt would otherwise multiply,
// divide or take a logarithm for, computed once before playback.
#pragma once

#include <cstdint>

namespace player {

// The periods of the module format's three octaves, lowest note first;
// entries 36 to 39 are 0.
extern const uint16_t PeriodTable[40];
// The 16 tick rates of effect F, in 1/16 ticks per second.
extern const uint16_t TickRateTable[16];

// StepTable at `offset` in PlayerBlock: for every period 0..1023 the advance
// per output sample (16-bit fraction, 8-bit whole part) and the note index.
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
