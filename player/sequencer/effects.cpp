/*
 * Turns effect parameters into pitch and volume changes of a channel's voice. PlayerTick clears
 * the tick routine on each row tick before the set-up may install one, so a pitch effect lasts one
 * row unless the next cell repeats it. The tick routines all end in WriteStepAt. Portamento up and
 * down move kPeriodOffset itself; the others leave it as the note or target.
 */
#include "player/sequencer/effects.h"

#include "player/memory/player_memory.h"
#include "player/tables/tables.h"

namespace player {

const uint8_t VibratoTable[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                  224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                  212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

namespace {

constexpr uint16_t kTopPeriodOffset = 0xFFC;  // period 1023

void Install(int channel, TickRoutineId routine) { SetChannelWord(channel, kTickRoutine, routine); }

// The entry's distance from the table's start is its period x 4, since an entry takes 4 bytes.
void WriteStepAt(int channel, uint16_t entry) {
  StepEntry step = ReadStepEntry(entry);
  MixerVoice& voice = MixerVoices[channel];
  voice.stepFraction = step.fraction;
  voice.stepInteger = static_cast<uint16_t>((voice.stepInteger & 0xFF00) | step.integer);
  SetChannelWord(channel, kSoundingPeriod, static_cast<uint16_t>(entry - kStepTableOffset));
}

}  // namespace

void WritePeriodStep(int channel, uint16_t periodOffset) {
  // The mask keeps bits 2 to 11, so the lookup starts on an entry's first byte and stays within
  // the 1024 entries.
  WriteStepAt(channel, static_cast<uint16_t>(kStepTableOffset + (periodOffset & kTopPeriodOffset)));
}

// ---------------------------------------------------------------- 0 arpeggio

void ArpeggioSetup(int channel, const PatternCell& cell) {
  // An empty cell reads as effect 0 with parameter 0 and must install nothing.
  if (cell.Param() != 0) Install(channel, kArpeggioRoutine);
}

void ArpeggioTick(int channel, const PatternCell& cell, int tick) {
  uint8_t p = cell.Param();
  static const int kWhich[5] = {1, 2, 0, 1, 2};  // note + x, + y, the note, + x, + y
  int which = kWhich[tick % 5];
  // Parameter 0x47 gives +4, +7, +0, +4, +7 semitones over ticks 0 to 4.
  uint8_t offset = which == 1 ? (p >> 4) : which == 2 ? (p & 0x0F) : 0;
  auto index = static_cast<uint8_t>(ChannelByte(channel, kNoteIndex) + offset);
  // Note 35 + 15 = 50 is held at 39, an entry for period 0.
  if (index >= 40) index = index <= 167 ? 39 : 0;
  WriteStepAt(channel, BlockWord(static_cast<uint16_t>(kNoteStepTableOffset + 2 * index)));
}

// ---------------------------------------------------------------- 1, 2 portamento

void PortaUpSetup(int channel, const PatternCell& cell) {
  if (cell.Param() != 0) Install(channel, kPortaUpRoutine);
}

void PortaDownSetup(int channel, const PatternCell& cell) {
  if (cell.Param() != 0) Install(channel, kPortaDownRoutine);
}

void PortaUpTick(int channel, const PatternCell& cell, int) {
  auto period = static_cast<uint16_t>(ChannelWord(channel, kPeriodOffset) - cell.Param() * 4);
  // Offset 8 with parameter 3 gives 8 - 12, which wraps to 65532 and is caught as above 0xFFC.
  if (period > kTopPeriodOffset) period = 0;  // went below zero
  SetChannelWord(channel, kPeriodOffset, period);
  WritePeriodStep(channel, period);
}

void PortaDownTick(int channel, const PatternCell& cell, int) {
  auto period = static_cast<uint16_t>(ChannelWord(channel, kPeriodOffset) + cell.Param() * 4);
  if (period > kTopPeriodOffset) period = kTopPeriodOffset;
  SetChannelWord(channel, kPeriodOffset, period);
  WritePeriodStep(channel, period);
}

// ---------------------------------------------------------------- 3 tone portamento

void TonePortaSetup(int channel, const PatternCell&) { Install(channel, kTonePortaRoutine); }

void TonePortaTick(int channel, const PatternCell& cell, int) {
  uint16_t target = ChannelWord(channel, kPeriodOffset);
  uint16_t position = ChannelWord(channel, kEffectMemory);
  uint16_t speed = static_cast<uint16_t>(cell.Param() * 4);
  if (position > target) {
    // The last step is cut short: from 1712 towards 1696 at speed 20 it lands on 1696.
    position = position - target > speed ? static_cast<uint16_t>(position - speed) : target;
  } else if (position < target) {
    position = target - position > speed ? static_cast<uint16_t>(position + speed) : target;
  }
  SetChannelWord(channel, kEffectMemory, position);
  WritePeriodStep(channel, position);
}

// ---------------------------------------------------------------- 4 vibrato

void VibratoSetup(int channel, const PatternCell&) {
  Install(channel, kVibratoRoutine);
  // Tone portamento keeps its position in the same word; each row with effect 4 restarts the wave
  // at 0.
  SetBlockByte(ChannelOffset(channel, kEffectMemory), 0);  // position, the low byte
}

void VibratoTick(int channel, const PatternCell& cell, int) {
  uint8_t p = cell.Param();
  uint8_t speed = p >> 4;
  auto depth4 = static_cast<uint8_t>((p & 0x0F) * 4);
  uint8_t position = BlockByte(ChannelOffset(channel, kEffectMemory)) & 31;
  auto delta = static_cast<uint16_t>(depth4 * VibratoTable[position]);
  SetBlockByte(ChannelOffset(channel, kEffectMemory), static_cast<uint8_t>((position + speed) & 31));
  uint32_t sounding = uint32_t{ChannelWord(channel, kPeriodOffset)} + delta;
  // Without this limit the mask in WritePeriodStep would wrap a large sum round to an unrelated
  // period.
  WritePeriodStep(channel, static_cast<uint16_t>(sounding > kTopPeriodOffset ? kTopPeriodOffset : sounding));
}

// ---------------------------------------------------------------- A volume slide

void VolumeSlide(int channel, const PatternCell& cell) {
  uint8_t p = cell.Param();
  int v = MixerVoices[channel].volume;
  // A nonzero high digit wins: 0x35 slides up by 3 and ignores the 5.
  if (p >> 4) {
    v += p >> 4;
    if (v > kMaxVolume) v = kMaxVolume;
  } else {
    v -= p & 0x0F;
    if (v < 0) v = 0;
  }
  MixerVoices[channel].volume = static_cast<uint8_t>(v);
  // UpdateLevelBars clears this byte once shown, so a nonzero result lights the lamp again.
  SetChannelByte(channel, kLevelVolume, static_cast<uint8_t>(v));
}

}  // namespace player
