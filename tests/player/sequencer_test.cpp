// The row sequencer: the start state after ResetChannels, the tick cycle,
// cell decoding and what each kind of cell does to a voice, the order list
// walk with effects B and D, effects C and F, and the rows past the end of
// PatternData.
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/player/player_fixture.h"

namespace player_test {
namespace {

using player::ChannelByte;
using player::ChannelWord;
using player::MixerVoices;
using player::Player;

class SequencerTest : public PlayerFixture {};

TEST_F(SequencerTest, ResetSetsTheStartStateAndLeavesTheRestAlone) {
  LoadSong(3, {2, 0, 1});
  // Leftovers of an earlier song in every field the reset sets or must keep.
  for (int c = 0; c < player::kChannels; ++c) {
    MixerVoices[c] = player::MixerVoice{true, 0x1234, 0xFFFF, 50, static_cast<uint16_t>(0x700 + c)};
    player::SetChannelWord(c, player::kFractionAccumulator, 0x0042);
    player::SetChannelWord(c, player::kSamplePositionOffset, 0x0333);
    player::SetChannelWord(c, player::kSamplePositionSegment, 0x4321);
    player::SetChannelWord(c, player::kLoopStart, 0x0099);
    player::SetChannelByte(c, player::kLevelVolume, 50);
    player::SetChannelByte(c, player::kNoteIndex, 7);
    player::SetChannelWord(c, player::kPeriodOffset, 0x0640);
    player::SetChannelWord(c, player::kTickRoutine, player::kVibratoRoutine);
    player::SetChannelWord(c, player::kEffectMemory, 0x0555);
  }
  Player.TickAccumulator = 0;
  Player.MixedValue = 0;
  Player.TickCounter = 2;
  Player.RowCounter = 17;
  Player.OrderPosition = 2;
  player::TickIncrement = 6;
  for (int i = 0; i < 40; ++i) player::SetBlockWord(static_cast<uint16_t>(player::kNoteStepTableOffset + 2 * i), 0xBEEF);

  player::ResetChannels();

  for (int c = 0; c < player::kChannels; ++c) {
    SCOPED_TRACE("channel " + std::to_string(c));
    const player::MixerVoice& v = MixerVoices[c];
    EXPECT_FALSE(v.enabled);
    EXPECT_EQ(v.stepFraction, 0);
    EXPECT_EQ(v.stepInteger, 0) << "the whole field, high byte included";
    EXPECT_EQ(v.volume, 0);
    EXPECT_EQ(v.endOffset, 0x700 + c) << "not the reset's";
    EXPECT_EQ(ChannelWord(c, player::kFractionAccumulator), 0xFFFF);
    EXPECT_EQ(ChannelWord(c, player::kSamplePositionOffset), 0);
    EXPECT_EQ(ChannelByte(c, player::kLevelVolume), 0);
    EXPECT_EQ(ChannelWord(c, player::kTickRoutine), player::kNoEffectRoutine);
    // Untouched by the reset.
    EXPECT_EQ(ChannelWord(c, player::kSamplePositionSegment), 0x4321);
    EXPECT_EQ(ChannelWord(c, player::kLoopStart), 0x0099);
    EXPECT_EQ(ChannelByte(c, player::kNoteIndex), 7);
    EXPECT_EQ(ChannelWord(c, player::kPeriodOffset), 0x0640);
    EXPECT_EQ(ChannelWord(c, player::kEffectMemory), 0x0555);
  }
  EXPECT_EQ(Player.TickAccumulator, 0xFFFF);
  EXPECT_EQ(player::TickIncrement, 272) << "ScaledTickRateTable entry 6 (798)";
  EXPECT_EQ(Player.MixedValue, 512);
  EXPECT_EQ(Player.TickCounter, 5);
  EXPECT_EQ(Player.OrderPosition, 0);
  EXPECT_EQ(Player.RowCounter, 0);
  EXPECT_EQ(Player.PatternStart, 2 * 1024) << "OrderList[0] is pattern 2";
  EXPECT_EQ(Player.RowPointer.offset, 2 * 1024);
  EXPECT_EQ(Player.RowPointer.segment, patternSegment);
  EXPECT_EQ(player::BlockWord(player::kNoteStepTableOffset + 0), 0x5200);
  EXPECT_EQ(player::BlockWord(player::kNoteStepTableOffset + 2 * 35), 0x4664);
  for (int i = 36; i < 40; ++i) EXPECT_EQ(player::BlockWord(static_cast<uint16_t>(player::kNoteStepTableOffset + 2 * i)), 0x44A0);
}

// Arpeggio 0x12 shows the tick index: t = 0..4 sound note + 1, + 2, note, + 1, + 2.
TEST_F(SequencerTest, FirstTickReadsRow0AndEffectTicksPassIndex0To4) {
  LoadSong(1, {0});
  LoadSample(1, 1000, 40);
  SetCell(0, 0, 0, {428, 1, 0x0, 0x12});
  SetCell(0, 1, 0, {0, 0, 0x0, 0x12});
  player::ResetChannels();
  const std::vector<int> arpeggio = {404, 381, 428, 404, 381};  // note indices 13, 14, 12

  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    Tick();
    EXPECT_EQ(Player.TickCounter, 0);
    EXPECT_EQ(Player.RowPointer.offset, 16 * (row + 1)) << "a row was read";
    EXPECT_EQ(SoundingPeriod(0), row == 0 ? 428 : 381) << "the row tick keeps the pitch";
    EXPECT_TRUE(MixerVoices[0].enabled);
    std::vector<int> heard;
    for (int t = 0; t < 5; ++t) {
      Tick();
      EXPECT_EQ(Player.TickCounter, t + 1);
      heard.push_back(SoundingPeriod(0));
    }
    EXPECT_EQ(heard, arpeggio);
    EXPECT_EQ(Player.RowPointer.offset, 16 * (row + 1)) << "effect ticks read no row";
  }
  // A tick that finds TickCounter above 5 is a row tick as well.
  Player.TickCounter = 200;
  Tick();
  EXPECT_EQ(Player.TickCounter, 0);
  EXPECT_EQ(Player.RowPointer.offset, 48);
}

// Three patterns over three order positions (OrderList[3] lies beyond
// SongLength and must not be played), every row with its own note, stepped
// tick by tick from the reset through the wrap to position 0.
TEST_F(SequencerTest, SongPlaysTickByTickThroughTheOrderWrap) {
  const uint8_t order[3] = {1, 2, 0};
  LoadSong(3, {1, 2, 0});
  player::SetBlockByte(player::kOrderListOffset + 3, 2);
  LoadSample(1, 1000, 40);
  auto marker = [](int pattern, int row) { return static_cast<uint16_t>(100 + 64 * pattern + row); };
  for (int p = 0; p < 3; ++p)
    for (int r = 0; r < 64; ++r) SetCell(p, r, 0, {marker(p, r), 1, 0, 0});

  player::ResetChannels();
  const int rows = 3 * 64 + 2;
  for (int i = 0; i < rows * 6; ++i) {
    Tick();
    int k = i / 6;
    int pos = (k / 64) % 3;
    int row = k % 64;
    bool last = row == 63;
    int nextPos = last ? (pos + 1) % 3 : pos;
    SCOPED_TRACE("tick " + std::to_string(i) + ", order position " + std::to_string(pos) + ", row " + std::to_string(row));
    ASSERT_EQ(Player.TickCounter, i % 6);
    ASSERT_EQ(SoundingPeriod(0), marker(order[pos], row));
    ASSERT_EQ(ChannelPeriod(0), marker(order[pos], row));
    ASSERT_EQ(Player.RowCounter, last ? 0 : row + 1);
    ASSERT_EQ(Player.OrderPosition, nextPos);
    ASSERT_EQ(Player.PatternStart, order[nextPos] * 1024);
    ASSERT_EQ(Player.RowPointer.offset, order[nextPos] * 1024 + (last ? 0 : (row + 1) * 16));
    ASSERT_EQ(Player.RowPointer.segment, patternSegment);
  }
}

TEST_F(SequencerTest, DecodesCellFieldsAndIgnoresTheSpareBits) {
  LoadSong(1, {0});
  const uint16_t s1 = LoadSample(1, 1000, 40);
  const uint16_t s16 = LoadSample(16, 1000, 40);
  const uint16_t s31 = LoadSample(31, 1000, 40);
  struct Case {
    std::array<uint8_t, 4> bytes;
    int period, noteIndex;
    uint16_t segment;
    int volume;  // effect C's parameter
  };
  const Case cases[] = {
      {{0xFF, 0xFF, 0xFC, 40}, 1023, 0, s31, 40},  // every spare bit of byte 0 set
      {{0xEE, 0xAC, 0x1C, 12}, 684, 3, s1, 12},    // bits 8-9 = 2; sample bit 4 clear
      {{0x11, 0xFA, 0x0C, 5}, 506, 9, s16, 5},      // not a PeriodTable period: 508 is the next one up
  };
  for (int c = 0; c < 3; ++c) SetRawCell(0, 0, c, cases[c].bytes);
  ResetAndRunToRow(0);
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE("channel " + std::to_string(c));
    EXPECT_EQ(SoundingPeriod(c), cases[c].period);
    EXPECT_EQ(ChannelPeriod(c), cases[c].period);
    EXPECT_EQ(ChannelByte(c, player::kNoteIndex), cases[c].noteIndex);
    EXPECT_EQ(ChannelWord(c, player::kSamplePositionSegment), cases[c].segment);
    EXPECT_EQ(MixerVoices[c].volume, cases[c].volume);
  }
}

// What one cell does to a voice. Row 0 starts sample 1 at period 428 (or
// leaves the voice silent); then the sample position, fraction and volume
// move on (as the mixer would move them) and the level bars clear
// levelVolume; row 1 holds the cell under test.
struct CellCase {
  const char* name;
  bool playing;  // row 0 started sample 1
  Cell cell;
  int period;      // sounding and ChannelState period after row 1
  int sample;      // whose segment/loop/end the voice has; 0: untouched, -1: the silent sample
  bool restarted;  // position 0, fraction 0xFFFF, default volume
  bool enabled;
  int volume, level;
};

class SequencerCellTest : public PlayerFixture, public ::testing::WithParamInterface<CellCase> {};

TEST_P(SequencerCellTest, ChangesTheVoiceAsTheCellSays) {
  const CellCase& tc = GetParam();
  LoadSong(1, {0});
  uint16_t segments[3] = {0, LoadSample(1, 1000, 40), LoadSample(2, 2000, 25, 100)};
  if (tc.playing) SetCell(0, 0, 0, {428, 1, 0, 0});
  SetCell(0, 1, 0, tc.cell);
  ResetAndRunToRow(0);
  Tick(5);
  player::SetChannelWord(0, player::kSamplePositionOffset, 300);
  player::SetChannelWord(0, player::kFractionAccumulator, 0x1234);
  MixerVoices[0].volume = 33;
  player::SetChannelByte(0, player::kLevelVolume, 0);
  const uint16_t segmentBefore = ChannelWord(0, player::kSamplePositionSegment);
  const uint16_t loopBefore = ChannelWord(0, player::kLoopStart);
  const uint16_t endBefore = MixerVoices[0].endOffset;

  Tick();  // row 1

  EXPECT_EQ(SoundingPeriod(0), tc.period);
  EXPECT_EQ(ChannelPeriod(0), tc.period);
  EXPECT_EQ(ChannelByte(0, player::kNoteIndex), player::ReadStepEntry(StepOffset(static_cast<uint16_t>(tc.period))).noteIndex);
  EXPECT_EQ(MixerVoices[0].enabled, tc.enabled);
  EXPECT_EQ(MixerVoices[0].volume, tc.volume);
  EXPECT_EQ(ChannelByte(0, player::kLevelVolume), tc.level);
  EXPECT_EQ(ChannelWord(0, player::kSamplePositionOffset), tc.restarted ? 0 : 300);
  EXPECT_EQ(ChannelWord(0, player::kFractionAccumulator), tc.restarted ? 0xFFFF : 0x1234);
  if (tc.sample == 0) {
    EXPECT_EQ(ChannelWord(0, player::kSamplePositionSegment), segmentBefore);
    EXPECT_EQ(ChannelWord(0, player::kLoopStart), loopBefore);
    EXPECT_EQ(MixerVoices[0].endOffset, endBefore);
  } else if (tc.sample < 0) {
    EXPECT_EQ(ChannelWord(0, player::kSamplePositionSegment), player::kSilentSampleSegment);
    EXPECT_EQ(ChannelWord(0, player::kLoopStart), player::kNoLoop);
    EXPECT_EQ(MixerVoices[0].endOffset, 0);
  } else {
    EXPECT_EQ(ChannelWord(0, player::kSamplePositionSegment), segments[tc.sample]);
    EXPECT_EQ(ChannelWord(0, player::kLoopStart), tc.sample == 2 ? 100 : player::kNoLoop);
    EXPECT_EQ(MixerVoices[0].endOffset, tc.sample == 2 ? 2000 : 999);
  }
}

INSTANTIATE_TEST_SUITE_P(
    SequencerTest, SequencerCellTest,
    ::testing::Values(
        CellCase{"NoNoteNoSample", true, {0, 0, 0, 0}, 428, 0, false, true, 33, 0},
        CellCase{"SampleWithoutNoteIsIgnored", true, {0, 2, 0, 0}, 428, 0, false, true, 33, 0},
        CellCase{"NoteWithoutSampleChangesOnlyThePitch", true, {300, 0, 0, 0}, 300, 0, false, true, 33, 0},
        CellCase{"NoteWithoutSampleOnASilentVoiceStaysSilent", false, {300, 0, 0, 0}, 300, 0, false, false, 33, 0},
        CellCase{"NoteWithTheSameSampleRestartsIt", true, {300, 1, 0, 0}, 300, 1, true, true, 40, 40},
        CellCase{"NoteWithAnotherSampleStartsIt", true, {300, 2, 0, 0}, 300, 2, true, true, 25, 25},
        // Empty SampleTable slots point at the player's silent sample.
        CellCase{"EmptySampleSlotStartsSilence", true, {300, 5, 0, 0}, 300, -1, true, true, 0, 0},
        CellCase{"SampleAboveTheModulesCountStartsSilence", true, {300, 31, 0, 0}, 300, -1, true, true, 0, 0}),
    NameOf{});

// The volume a note with a sample starts at: the sample's default volume,
// then the cell's C or A on the same row tick. Volumes above 64 are limited
// to 64 for the mixer; levelVolume keeps the value that was set.
struct VolumeCase {
  const char* name;
  uint16_t defaultVolume;  // the SampleTable word
  bool note;               // false: row 0 starts the sample, row 1 has the effect alone
  uint8_t effect, param;
  int volume, level;
};

class SequencerVolumeTest : public PlayerFixture, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(SequencerVolumeTest, SetsMixerAndLevelVolume) {
  const VolumeCase& tc = GetParam();
  LoadSong(1, {0});
  LoadSample(1, 1000, tc.defaultVolume);
  if (tc.note) {
    SetCell(0, 0, 0, {428, 1, tc.effect, tc.param});
  } else {
    SetCell(0, 0, 0, {428, 1, 0, 0});
    SetCell(0, 1, 0, {0, 0, tc.effect, tc.param});
  }
  ResetAndRunToRow(tc.note ? 0 : 1);
  EXPECT_EQ(MixerVoices[0].volume, tc.volume);
  EXPECT_EQ(ChannelByte(0, player::kLevelVolume), tc.level);
  Tick(5);
  EXPECT_EQ(MixerVoices[0].volume, tc.volume) << "nothing more on the effect ticks";
}

INSTANTIATE_TEST_SUITE_P(SequencerTest, SequencerVolumeTest,
                         ::testing::Values(VolumeCase{"DefaultVolume", 40, true, 0, 0, 40, 40},
                                           VolumeCase{"DefaultVolumeHighByteIgnored", 0xAB28, true, 0, 0, 40, 40},
                                           VolumeCase{"DefaultVolumeAbove64", 70, true, 0, 0, 64, 70},
                                           VolumeCase{"C20ReplacesDefault", 40, true, 0xC, 20, 20, 20},
                                           VolumeCase{"C0", 40, true, 0xC, 0, 0, 0},
                                           VolumeCase{"C64", 40, true, 0xC, 64, 64, 64},
                                           VolumeCase{"C65", 40, true, 0xC, 65, 64, 65},
                                           VolumeCase{"CFF", 40, true, 0xC, 0xFF, 64, 255},
                                           VolumeCase{"CWithoutNote", 40, false, 0xC, 20, 20, 20},
                                           VolumeCase{"C65WithoutNote", 40, false, 0xC, 65, 64, 65},
                                           VolumeCase{"SlideDownFromDefault", 40, true, 0xA, 0x03, 37, 37},
                                           VolumeCase{"SlideUpFromDefault", 40, true, 0xA, 0x50, 45, 45},
                                           VolumeCase{"SlideFromLimitedDefault", 70, true, 0xA, 0x01, 63, 63}),
                         NameOf{});

// The order list walk. Channel 3 of every row holds a note that names the
// row (period 100 + 64 x pattern + row); B and D sit in channels 0..2.
struct Played {
  int position, pattern, row, rowCounter;  // position and RowCounter after the row tick
  bool operator==(const Played&) const = default;
};
void PrintTo(const Played& p, std::ostream* os) {
  *os << "{pos " << p.position << ", pattern " << p.pattern << ", row " << p.row << ", count " << p.rowCounter << "}";
}

struct Placed {
  int pattern, row, channel;
  uint8_t effect, param;
};

struct WalkCase {
  const char* name;
  std::vector<uint8_t> order;
  std::vector<Placed> effects;
  int firstRow;  // song row (rows read since the reset) of the first check
  std::vector<Played> expected;
};

// Rows `from`..`to` of a pattern, RowCounter counting on from `count`.
std::vector<Played> Span(int position, int pattern, int from, int to, int count) {
  std::vector<Played> rows;
  for (int r = from; r <= to; ++r) rows.push_back({position, pattern, r, count++});
  return rows;
}
std::vector<Played> Join(std::initializer_list<std::vector<Played>> parts) {
  std::vector<Played> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class SequencerWalkTest : public PlayerFixture, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(SequencerWalkTest, ReadsRowsInThisOrder) {
  const WalkCase& tc = GetParam();
  LoadSong(4, {});
  player::Player.SongLength = static_cast<uint8_t>(tc.order.size());
  for (size_t i = 0; i < tc.order.size(); ++i)
    player::SetBlockByte(static_cast<uint16_t>(player::kOrderListOffset + i), tc.order[i]);
  for (int p = 0; p < 4; ++p)
    for (int r = 0; r < 64; ++r) SetCell(p, r, 3, {static_cast<uint16_t>(100 + 64 * p + r), 0, 0, 0});
  for (const Placed& e : tc.effects) SetCell(e.pattern, e.row, e.channel, {0, 0, e.effect, e.param});

  ResetAndRunToRow(tc.firstRow);
  std::vector<Played> played;
  for (size_t i = 0; i < tc.expected.size(); ++i) {
    if (i > 0) Tick(6);
    int marker = ChannelPeriod(3) - 100;
    played.push_back({Player.OrderPosition, marker / 64, marker % 64, Player.RowCounter});
  }
  EXPECT_EQ(played, tc.expected);
}

INSTANTIATE_TEST_SUITE_P(
    SequencerTest, SequencerWalkTest,
    ::testing::Values(
        WalkCase{"DOnRow63AdvancesOnce", {0, 1, 2}, {{0, 63, 0, 0xD, 0}}, 62,
                 {{0, 0, 62, 63}, {1, 0, 63, 0}, {1, 1, 0, 1}, {1, 1, 1, 2}}},
        WalkCase{"DInTwoChannelsAdvancesTwice", {0, 1, 2}, {{0, 5, 0, 0xD, 0}, {0, 5, 1, 0xD, 0x33}}, 4,
                 {{0, 0, 4, 5}, {2, 0, 5, 0}, {2, 2, 0, 1}}},
        WalkCase{"DOnLastPositionWrapsToPosition0", {0, 1}, {{1, 3, 0, 0xD, 0}}, 66,
                 {{1, 1, 2, 3}, {0, 1, 3, 0}, {0, 0, 0, 1}}},
        WalkCase{"SongLength1RepeatsItsPattern", {1}, {}, 62, {{0, 1, 62, 63}, {0, 1, 63, 0}, {0, 1, 0, 1}}},
        WalkCase{"BOnRow63IsOverriddenByThePatternEnd", {0, 1, 2}, {{0, 63, 1, 0xB, 5}}, 62,
                 {{0, 0, 62, 63}, {1, 0, 63, 0}, {1, 1, 0, 1}}},
        // Rows 0..31 twice: the B on the second pass of row 31 is overridden too.
        WalkCase{"B00OnRow31ReplaysRows0To31", {0, 1, 2}, {{0, 31, 1, 0xB, 0}}, 30,
                 Join({Span(0, 0, 30, 31, 31), Span(0, 0, 0, 30, 33), {{1, 0, 31, 0}, {1, 1, 0, 1}}})},
        WalkCase{"B40IgnoresBits6And7", {0, 1, 2}, {{0, 10, 0, 0xB, 0x40}}, 10, {{0, 0, 10, 11}, {0, 0, 0, 12}, {0, 0, 1, 13}}},
        // 11 + 24 + 29 = 64 rows; the pattern stored next is 1, position 1 plays 2.
        WalkCase{"BForwardReadsOnIntoThePatternStoredNext", {0, 2, 1}, {{0, 10, 2, 0xB, 0x28}}, 10,
                 Join({{{0, 0, 10, 11}}, Span(0, 0, 40, 63, 12), Span(0, 1, 0, 27, 36), {{1, 1, 28, 0}, {1, 2, 0, 1}}})},
        WalkCase{"DThenB00InOneRowActsAsDAlone", {0, 1, 2}, {{0, 5, 0, 0xD, 0}, {0, 5, 2, 0xB, 0}}, 5,
                 {{1, 0, 5, 0}, {1, 1, 0, 1}, {1, 1, 1, 2}}},
        // B after D jumps inside the new pattern; 64 rows later that pattern ends.
        WalkCase{"DThenBJumpsWithinTheNewPattern", {0, 2, 1}, {{0, 5, 0, 0xD, 0}, {0, 5, 1, 0xB, 5}}, 5,
                 Join({{{1, 0, 5, 0}}, Span(1, 2, 5, 63, 1), Span(1, 3, 0, 3, 60), {{2, 3, 4, 0}, {2, 1, 0, 1}}})},
        WalkCase{"DAfterBInALaterChannelWins", {0, 1, 2}, {{0, 2, 0, 0xB, 5}, {0, 2, 1, 0xD, 0}}, 2,
                 {{1, 0, 2, 0}, {1, 1, 0, 1}}},
        WalkCase{"LaterBWins", {0, 1, 2}, {{0, 2, 0, 0xB, 5}, {0, 2, 2, 0xB, 9}}, 2, {{0, 0, 2, 3}, {0, 0, 9, 4}}}),
    NameOf{});

// PatternData holds one pattern; the memory after it is filled with notes,
// samples and effects that must never be read. A jump forward in the last
// pattern reads empty rows there, and RowCounter still ends the pattern
// after 64 rows.
TEST_F(SequencerTest, RowsPastTheEndOfPatternDataAreEmpty) {
  LoadSong(1, {0, 0}, /*spare=*/1);
  LoadSample(1, 1000, 40);
  for (int r = 0; r < 64; ++r) {
    SetCell(0, r, 3, {static_cast<uint16_t>(100 + r), 0, 0, 0});
    SetCell(1, r, 0, {0, 0, 0xF, 0x00});
    SetCell(1, r, 1, {0, 0, 0xD, 0});
    SetCell(1, r, 3, {700, 1, 0xC, 50});
  }
  SetCell(0, 10, 2, {0, 0, 0xB, 0x28});
  ResetAndRunToRow(10);
  Tick(6 * 24);  // rows 40..63
  ASSERT_EQ(ChannelPeriod(3), 163);
  ASSERT_EQ(Player.RowCounter, 35);
  for (int ghost = 0; ghost < 29; ++ghost) {
    SCOPED_TRACE("row " + std::to_string(64 + ghost) + " of pattern 0");
    Tick(6);
    for (int c = 0; c < 4; ++c) {
      for (uint8_t b : player::CurrentRow[c].bytes) EXPECT_EQ(b, 0);
    }
    EXPECT_EQ(ChannelPeriod(3), 163);
    EXPECT_FALSE(MixerVoices[3].enabled);
    EXPECT_EQ(player::TickIncrement, 272);
    EXPECT_EQ(Player.RowCounter, (36 + ghost) % 64);
    EXPECT_EQ(Player.OrderPosition, ghost == 28 ? 1 : 0);
  }
  EXPECT_EQ(Player.RowPointer.offset, 0);
  Tick(6);
  EXPECT_EQ(ChannelPeriod(3), 100) << "row 0 at order position 1";
}

// The per-tick routines work with the row read at the row tick, although B
// and D have already moved RowPointer: every row around the jump targets
// holds portamento down 9.
TEST_F(SequencerTest, EffectTicksUseTheRowReadAfterBAndD) {
  LoadSong(2, {0, 1});
  for (int p = 0; p < 2; ++p)
    for (int r = 0; r < 64; ++r) SetCell(p, r, 0, {0, 0, 0x2, 9});
  SetCell(0, 0, 0, {300, 0, 0x2, 2});
  SetCell(0, 0, 1, {0, 0, 0xB, 8});
  SetCell(0, 8, 0, {0, 0, 0x1, 1});
  SetCell(0, 8, 1, {0, 0, 0xD, 0});

  ResetAndRunToRow(0);
  std::vector<int> heard;
  for (int t = 0; t < 5; ++t) {
    Tick();
    heard.push_back(ChannelPeriod(0));
  }
  EXPECT_EQ(heard, (std::vector<int>{302, 304, 306, 308, 310})) << "after B";

  Tick();  // row 8
  ASSERT_EQ(Player.OrderPosition, 1);
  heard.clear();
  for (int t = 0; t < 5; ++t) {
    Tick();
    heard.push_back(ChannelPeriod(0));
  }
  EXPECT_EQ(heard, (std::vector<int>{309, 308, 307, 306, 305})) << "after D";
}

// Row 0 installs portamento up 2 at period 428; row 1's effect installs no
// per-tick routine, so the slide stops with the row.
class SequencerNoRoutineTest : public PlayerFixture, public ::testing::WithParamInterface<std::pair<uint8_t, uint8_t>> {};

TEST_P(SequencerNoRoutineTest, RoutineEndsWithItsRow) {
  auto [effect, param] = GetParam();
  LoadSong(1, {0});
  LoadSample(1, 1000, 40);
  SetCell(0, 0, 0, {428, 1, 0x1, 2});
  SetCell(0, 1, 0, {0, 0, effect, param});
  ResetAndRunToRow(1);
  EXPECT_EQ(ChannelWord(0, player::kTickRoutine), player::kNoEffectRoutine);
  for (int t = 0; t < 5; ++t) {
    Tick();
    EXPECT_EQ(SoundingPeriod(0), 418);
    EXPECT_EQ(ChannelPeriod(0), 418);
  }
}

INSTANTIATE_TEST_SUITE_P(SequencerTest, SequencerNoRoutineTest,
                         ::testing::Values(std::pair<uint8_t, uint8_t>{0x0, 0x00}, std::pair<uint8_t, uint8_t>{0x1, 0x00},
                                           std::pair<uint8_t, uint8_t>{0x2, 0x00}, std::pair<uint8_t, uint8_t>{0x5, 0x12},
                                           std::pair<uint8_t, uint8_t>{0x6, 0x12}, std::pair<uint8_t, uint8_t>{0x7, 0x12},
                                           std::pair<uint8_t, uint8_t>{0x8, 0x12}, std::pair<uint8_t, uint8_t>{0x9, 0x12},
                                           std::pair<uint8_t, uint8_t>{0xA, 0x12}, std::pair<uint8_t, uint8_t>{0xB, 0x12},
                                           std::pair<uint8_t, uint8_t>{0xC, 0x12}, std::pair<uint8_t, uint8_t>{0xD, 0x12},
                                           std::pair<uint8_t, uint8_t>{0xE, 0x12}, std::pair<uint8_t, uint8_t>{0xF, 0x12}),
                         [](const ::testing::TestParamInfo<std::pair<uint8_t, uint8_t>>& i) {
                           return "Effect" + std::string(1, "0123456789ABCDEF"[i.param.first]) + "Param" +
                                  std::to_string(i.param.second);
                         });

TEST_F(SequencerTest, SetTickRateUsesTheLowNibble) {
  struct Case {
    uint8_t param;
    uint16_t increment;
  };
  const Case cases[] = {{0x7D, 14}, {0x00, 1024}, {0x0F, 6}, {0xF6, 272}, {0x31, 819}};
  LoadSong(1, {0});
  for (int r = 0; r < 5; ++r) SetCell(0, r, 2, {0, 0, 0xF, cases[r].param});
  player::ResetChannels();
  for (const Case& c : cases) {
    SCOPED_TRACE("F" + std::to_string(c.param));
    Tick();
    EXPECT_EQ(player::TickIncrement, c.increment);
    Tick(5);
    EXPECT_EQ(player::TickIncrement, c.increment);
  }
}

}  // namespace
}  // namespace player_test
