#include "player/sequencer/sequencer.h"

#include "player/memory/player_memory.h"
#include "player/sequencer/effects.h"
#include "player/tables/tables.h"

namespace player {

PatternCell CurrentRow[4];

const RowEffect EffectTable[16] = {
    ArpeggioSetup, PortaUpSetup, PortaDownSetup, TonePortaSetup, VibratoSetup, NoEffect, NoEffect, NoEffect,
    NoEffect,      NoEffect,     VolumeSlide,    RowJump,        SetVolume,    NextOrder, NoEffect, SetTickRate};

const TickRoutine TickRoutines[kTickRoutineCount] = {NoEffect,      ArpeggioTick,  PortaUpTick,
                                                     PortaDownTick, TonePortaTick, VibratoTick};

namespace {

constexpr uint8_t kToneEffect = 3;

TickRoutine RoutineOf(int channel) {
  uint16_t id = ChannelWord(channel, kTickRoutine);
  return id < kTickRoutineCount ? TickRoutines[id] : TickRoutines[kNoEffectRoutine];
}

// The row at RowPointer. Rows past the end of PatternData (a forward jump
// near the last pattern) read as empty rows.
void ReadRow(PatternCell row[4]) {
  uint32_t end = uint32_t{Player.LoadedPatternCount} * kPatternBytes;
  uint32_t at = Player.RowPointer.offset;
  if (at + kRowBytes > end) {
    for (int c = 0; c < kChannels; ++c) row[c] = PatternCell{};
    return;
  }
  for (int c = 0; c < kChannels; ++c) {
    pc::CopyFromMemory(row[c].bytes, pc::Offset(Player.RowPointer, static_cast<uint16_t>(4 * c)), 4);
  }
}

// A note with a sample: the sample from its first byte at its volume.
void StartSample(int channel, uint8_t sample) {
  uint16_t at = static_cast<uint16_t>(2 * sample);
  MixerVoice& voice = MixerVoices[channel];
  SetChannelWord(channel, kSamplePositionOffset, 0);
  SetChannelWord(channel, kSamplePositionSegment, BlockWord(kSampleDataSegmentOffset + at));
  SetChannelWord(channel, kLoopStart, BlockWord(kSampleLoopStartOffset + at));
  voice.endOffset = BlockWord(kSampleEndOffset + at);
  uint8_t volume = static_cast<uint8_t>(BlockWord(kSampleVolumeOffset + at));
  // A header volume above 64 would select a row past VolumeTable.
  voice.volume = volume > kMaxVolume ? kMaxVolume : volume;
  SetChannelByte(channel, kLevelVolume, volume);
  SetChannelWord(channel, kFractionAccumulator, 0xFFFF);
  voice.enabled = true;
}

// A note in a cell with tone portamento becomes the slide's target and is
// not heard at once: the slide starts from the period sounding before the
// row. A voice that has sounded nothing yet plays the note directly.
void StartTonePortamento(int channel, uint16_t period) {
  uint16_t target = static_cast<uint16_t>(period * 4);
  uint16_t sounding = ChannelWord(channel, kSoundingPeriod);
  SetChannelWord(channel, kPeriodOffset, target);
  SetChannelByte(channel, kNoteIndex, ReadStepEntry(kStepTableOffset + target).noteIndex);
  if (sounding == 0) {
    WritePeriodStep(channel, target);
    sounding = target;
  }
  SetChannelWord(channel, kEffectMemory, sounding);
}

}  // namespace

void NoEffect(int, const PatternCell&) {}
void NoEffect(int, const PatternCell&, int) {}

void PlayerTick() {
  if (Player.TickCounter < kTicksPerRow - 1) {
    int tick = Player.TickCounter++;
    for (int c = 0; c < kChannels; ++c) RoutineOf(c)(c, CurrentRow[c], tick);
    return;
  }
  ReadRow(CurrentRow);
  Player.RowPointer.offset = static_cast<uint16_t>(Player.RowPointer.offset + kRowBytes);
  Player.TickCounter = 0;
  for (int c = 0; c < kChannels; ++c) {
    const PatternCell& cell = CurrentRow[c];
    SetChannelWord(c, kTickRoutine, kNoEffectRoutine);
    uint16_t period = cell.Period();
    if (period != 0) {
      if (cell.Effect() == kToneEffect) {
        StartTonePortamento(c, period);
      } else {
        uint16_t offset = static_cast<uint16_t>(period * 4);
        WritePeriodStep(c, offset);
        SetChannelWord(c, kPeriodOffset, offset);
        SetChannelByte(c, kNoteIndex, ReadStepEntry(kStepTableOffset + offset).noteIndex);
      }
      if (uint8_t sample = cell.Sample()) StartSample(c, sample);
    } else if (cell.Effect() == kToneEffect) {
      // Without a note the slide goes on from what sounds now to the last target.
      SetChannelWord(c, kEffectMemory, ChannelWord(c, kSoundingPeriod));
    }
    EffectTable[cell.Effect()](c, cell);
  }
  if (++Player.RowCounter >= kRowsPerPattern) NextOrder(0);
}

void NextOrder(uint8_t rowCounter) {
  Player.RowCounter = rowCounter;
  ++Player.OrderPosition;
  if (Player.OrderPosition >= Player.SongLength) Player.OrderPosition = 0;
  Player.PatternStart = static_cast<uint16_t>(BlockByte(kOrderListOffset + Player.OrderPosition) * kPatternBytes);
  Player.RowPointer.offset = Player.PatternStart;
}

void ResetChannels() {
  for (int c = 0; c < kChannels; ++c) {
    MixerVoice& voice = MixerVoices[c];
    voice.enabled = false;
    voice.stepFraction = 0;
    voice.stepInteger = 0;
    voice.volume = 0;
    SetChannelWord(c, kFractionAccumulator, 0xFFFF);
    SetChannelByte(c, kLevelVolume, 0);
    SetChannelWord(c, kTickRoutine, kNoEffectRoutine);
    SetChannelWord(c, kSamplePositionOffset, 0);
    SetChannelWord(c, kSoundingPeriod, 0);
    CurrentRow[c] = PatternCell{};
  }
  Player.TickAccumulator = 0xFFFF;
  TickIncrement = BlockWord(kScaledTickRateOffset + 2 * kDefaultTickRate);
  Player.MixedValue = 512;
  Player.TickCounter = kTicksPerRow - 1;
  Player.OrderPosition = 255;  // one before position 0, where NextOrder steps it
  NextOrder(0);
  FillNoteStepTable();
}

void RowJump(int, const PatternCell& cell) {
  Player.RowPointer.offset = static_cast<uint16_t>(Player.PatternStart + (cell.Param() & 63) * kRowBytes);
}

void SetVolume(int channel, const PatternCell& cell) {
  uint8_t p = cell.Param();
  MixerVoices[channel].volume = p > kMaxVolume ? kMaxVolume : p;
  SetChannelByte(channel, kLevelVolume, p);
}

void NextOrder(int, const PatternCell&) { NextOrder(kBreakRowCounter); }

void SetTickRate(int, const PatternCell& cell) {
  TickIncrement = BlockWord(static_cast<uint16_t>(kScaledTickRateOffset + 2 * (cell.Param() & 15)));
}

}  // namespace player
