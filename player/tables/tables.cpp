/*
 * Fills the lookup tables in PlayerBlock that turn periods, notes, volumes and tick rates into
 * ready values. NoteStepTable holds offsets into StepTable, so arpeggio needs both, and
 * ResetChannels reads a scaled tick rate, which must be filled in before.
 */
#include "player/tables/tables.h"

#include <cmath>

#include "player/memory/player_memory.h"

namespace player {

const uint16_t TickRateTable[16] = {3000, 2400, 1800, 1500, 1128, 1008, 798, 600,
                                    336,  222,  150,  96,   66,   42,   30,   18};

void BuildStepTable(uint16_t offset, uint16_t mixingRate, uint16_t baseRate) {
  // Evaluated in double precision in exactly this order, so that every
  // entry is the one the formula gives (period 1 lies nearest a rounding
  // boundary, 0.0023 above a half).
  const double k = (32768.0 / mixingRate) * baseRate;
  // Period 0 has no logarithm; its step of 0 keeps a voice from advancing.
  SetBlockWord(offset, 0);
  SetBlockWord(static_cast<uint16_t>(offset + 2), 0);
  int note = kPeriodNotes - 1;
  uint16_t limit = PeriodTable[note];
  for (uint16_t p = 1; p <= 1023; ++p) {
    // n counts semitones, about 1 at period 855; 0.6931471806 is ln 2, so 12 semitones double the
    // step.
    double n = std::log(p * 0.00117013328855) * (-17.3167052225) + 1;
    double x = std::exp((n / 12) * 0.6931471806) * k;
    auto s = static_cast<uint32_t>(static_cast<int64_t>(std::round(x)));
    // Periods between two notes count as the lower note: 113 gives index 35, 114 gives 34. Past
    // 856 the index stays 0.
    if (p > limit) {
      if (note > 0) --note;
      limit = PeriodTable[note];
    }
    uint16_t at = static_cast<uint16_t>(offset + 4 * p);
    SetBlockWord(at, static_cast<uint16_t>(s & 0xFFFF));
    SetBlockByte(static_cast<uint16_t>(at + 2), static_cast<uint8_t>(s >> 16));
    SetBlockByte(static_cast<uint16_t>(at + 3), static_cast<uint8_t>(note));
  }
}

void BuildVolumeTable() {
  for (int r = 0; r <= kMaxVolume; ++r) {
    for (int j = 0; j < 256; ++j) {
      int s = j < 128 ? j : j - 256;
      // For r = 32 and s = -3, q is -96 and e is -(128 / 64) = -2.
      int q = r * s;
      // r x s / 64, halves rounded away from zero.
      int e = q >= 0 ? (q + 32) / 64 : -((-q + 32) / 64);
      if (e < -128) e = -128;
      if (e > 127) e = 127;
      SetBlockByte(static_cast<uint16_t>(kVolumeTableOffset + 256 * r + j), static_cast<uint8_t>(e));
    }
  }
}

void FillScaledTickRateTable(uint16_t mixingRate) {
  for (int k = 0; k < 16; ++k) {
    // 3000 x 4096 needs more than 16 bits.
    uint32_t dividend = uint32_t{TickRateTable[k]} * 4096;
    SetBlockWord(static_cast<uint16_t>(kScaledTickRateOffset + 2 * k), static_cast<uint16_t>(dividend / mixingRate));
  }
}

void FillNoteStepTable() {
  for (int i = 0; i < kNoteIndices; ++i) {
    // Indices 36 to 39 have period 0 and so point at StepTable's first entry.
    SetBlockWord(static_cast<uint16_t>(kNoteStepTableOffset + 2 * i),
                 static_cast<uint16_t>(kStepTableOffset + 4 * PeriodTable[i]));
  }
}

StepEntry ReadStepEntry(uint16_t blockOffset) {
  return StepEntry{BlockWord(blockOffset), BlockByte(static_cast<uint16_t>(blockOffset + 2)),
                   BlockByte(static_cast<uint16_t>(blockOffset + 3))};
}

}  // namespace player
