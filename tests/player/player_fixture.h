// A player on an emulated PC, ready for the sequencer: PlayerBlock allocated
// and cleared, the mixing tables built for the intro's mixing rate, and
// helpers that write pattern cells, load samples, run ticks as the mixer
// would and tell which period a voice sounds.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>

#include "platform/machine.h"
#include "platform/pc.h"
#include "player/memory/player_memory.h"
#include "player/mixer/mixer.h"
#include "player/sequencer/effects.h"
#include "player/sequencer/sequencer.h"
#include "player/tables/tables.h"

namespace player_test {

// One channel's cell of a pattern row, as the tests think of it.
struct Cell {
  uint16_t period = 0;  // 0..1023; 0: no note
  uint8_t sample = 0;   // 0..31; 0: no sample
  uint8_t effect = 0;   // 0..15
  uint8_t param = 0;
};

// The 4 bytes of a cell as they lie in PatternData.
inline std::array<uint8_t, 4> Encode(const Cell& c) {
  return {static_cast<uint8_t>((c.sample & 0x10) | (c.period >> 8)), static_cast<uint8_t>(c.period & 0xFF),
          static_cast<uint8_t>(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)), c.param};
}

// Names the cases of a parameter table by their `name` field.
struct NameOf {
  template <class T>
  std::string operator()(const ::testing::TestParamInfo<T>& i) const {
    return i.param.name;
  }
};

class PlayerFixture : public ::testing::Test {
 protected:
  PlayerFixture() {
    player::ResetPlayerMemory();
    player::AllocatePlayerBlock();
    player::BuildStepTable(player::kStepTableOffset, player::kMixingRate, player::kBaseRate);
    player::BuildVolumeTable();
    player::FillScaledTickRateTable(player::kMixingRate);
    for (uint16_t p = 1024; p-- > 0;) {  // lowest period wins a (never seen) tie
      player::StepEntry e = player::ReadStepEntry(StepOffset(p));
      periodOfStep_[Key(e.fraction, e.integer)] = p;
    }
  }

  static uint16_t StepOffset(uint16_t period) { return static_cast<uint16_t>(player::kStepTableOffset + 4 * period); }

  // PatternData with `patterns` blank patterns, `spare` more patterns of
  // memory after them (outside PatternData as the player knows it), and the
  // order list.
  void LoadSong(int patterns, std::initializer_list<uint8_t> order, int spare = 0) {
    auto bytes = static_cast<uint16_t>((patterns + spare) * player::kPatternBytes);
    patternSegment = player::PoolAlloc(player::kModulePool, bytes);
    ASSERT_NE(patternSegment, 0);
    pc::FillMemory(pc::FarPtr{0, patternSegment}, 0, bytes);
    player::Player.RowPointer.segment = patternSegment;
    player::Player.LoadedPatternCount = static_cast<uint8_t>(patterns);
    player::Player.SongLength = static_cast<uint8_t>(order.size());
    int i = 0;
    for (uint8_t pattern : order) player::SetBlockByte(static_cast<uint16_t>(player::kOrderListOffset + i++), pattern);
  }

  static pc::FarPtr CellAt(uint16_t segment, int pattern, int row, int channel) {
    return pc::FarPtr{static_cast<uint16_t>(pattern * 1024 + row * 16 + channel * 4), segment};
  }
  void SetRawCell(int pattern, int row, int channel, std::array<uint8_t, 4> bytes) {
    pc::CopyToMemory(CellAt(patternSegment, pattern, row, channel), bytes.data(), 4);
  }
  void SetCell(int pattern, int row, int channel, Cell cell) { SetRawCell(pattern, row, channel, Encode(cell)); }

  // A sample of `length` bytes, each byte = `sample`; `volumeWord` is the
  // whole SampleTable word (the player reads its low byte). Returns its segment.
  uint16_t LoadSample(int sample, uint16_t length, uint16_t volumeWord, uint16_t loopStart = player::kNoLoop) {
    uint16_t segment = player::PoolAlloc(player::kModulePool, length);
    EXPECT_NE(segment, 0);
    pc::FillMemory(pc::FarPtr{0, segment}, static_cast<uint8_t>(sample), length);
    auto at = static_cast<uint16_t>(2 * sample);
    player::SetBlockWord(player::kSampleDataSegmentOffset + at, segment);
    player::SetBlockWord(player::kSampleVolumeOffset + at, volumeWord);
    player::SetBlockWord(player::kSampleLoopStartOffset + at, loopStart);
    player::SetBlockWord(player::kSampleEndOffset + at, static_cast<uint16_t>(loopStart == player::kNoLoop ? length - 1 : length));
    return segment;
  }

  static void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) player::PlayerTick();
  }
  // From a reset up to and including the row tick of song row k (the k-th
  // row read since the reset, counting from 0).
  static void ResetAndRunToRow(int k) {
    player::ResetChannels();
    Tick(1 + player::kTicksPerRow * k);
  }

  // The period whose StepTable step the channel's voice plays now; -1 when
  // the step is no period's.
  int SoundingPeriod(int channel) const {
    const player::MixerVoice& v = player::MixerVoices[channel];
    auto it = periodOfStep_.find(Key(v.stepFraction, static_cast<uint8_t>(v.stepInteger & 0xFF)));
    return it == periodOfStep_.end() ? -1 : it->second;
  }
  // The channel's period as ChannelState holds it (periodOffset / 4).
  static int ChannelPeriod(int channel) { return player::ChannelWord(channel, player::kPeriodOffset) / 4; }
  // Puts the step of `period` into the channel's voice, as if something else
  // had written it: shows whether a routine writes the step again.
  static void OverwriteStep(int channel, uint16_t period) {
    player::StepEntry e = player::ReadStepEntry(StepOffset(period));
    player::MixerVoices[channel].stepFraction = e.fraction;
    player::MixerVoices[channel].stepInteger = e.integer;
  }

  pc::Machine machine;
  pc::MachineScope scope{machine};
  uint16_t patternSegment = 0;

 private:
  static uint32_t Key(uint16_t fraction, uint8_t integer) { return (uint32_t{integer} << 16) | fraction; }
  std::map<uint32_t, uint16_t> periodOfStep_;
};

}  // namespace player_test
