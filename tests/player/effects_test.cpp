// The effects as the sequencer runs them: the pitch a voice sounds on the
// row tick and the five effect ticks under arpeggio, portamento, tone
// portamento and vibrato, the arpeggio's index limits, and the volume slide.
#include <string>
#include <vector>

#include "tests/player/player_fixture.h"

namespace player_test {
namespace {

using player::ChannelByte;
using player::ChannelWord;
using player::MixerVoices;

class EffectsTest : public PlayerFixture {};

// Channel 0 plays `rows` (rows 0..n-1 of the one pattern; sample 1 loaded);
// `heard` is the period the voice sounds after the row tick and after each
// of the five effect ticks of the last row.
struct PitchCase {
  const char* name;
  std::vector<Cell> rows;
  std::vector<int> heard;
  int period = -1;         // ChannelState period after the last row; -1: not checked
  bool overwrite = false;  // another step is put into the voice before each effect tick
};

class EffectsPitchTest : public PlayerFixture, public ::testing::WithParamInterface<PitchCase> {};

TEST_P(EffectsPitchTest, SoundsThesePeriods) {
  const PitchCase& tc = GetParam();
  LoadSong(1, {0});
  LoadSample(1, 1000, 40);
  for (size_t r = 0; r < tc.rows.size(); ++r) SetCell(0, static_cast<int>(r), 0, tc.rows[r]);
  ResetAndRunToRow(static_cast<int>(tc.rows.size()) - 1);
  std::vector<int> heard{SoundingPeriod(0)};
  for (int t = 0; t < 5; ++t) {
    if (tc.overwrite) OverwriteStep(0, 1000);
    Tick();
    heard.push_back(SoundingPeriod(0));
  }
  EXPECT_EQ(heard, tc.heard);
  if (tc.period >= 0) {
    EXPECT_EQ(ChannelPeriod(0), tc.period);
  }
}

// Note indices: 428 is 12 (+3: 360, +7: 285); 151 is 30.
INSTANTIATE_TEST_SUITE_P(
    EffectsTest, EffectsPitchTest,
    ::testing::Values(
        // 0, arpeggio
        PitchCase{"Arpeggio37AfterANote", {{428, 1}, {0, 0, 0x0, 0x37}}, {428, 360, 285, 428, 360, 285}, 428},
        PitchCase{"Arpeggio37WithItsNote", {{428, 1, 0x0, 0x37}}, {428, 360, 285, 428, 360, 285}, 428},
        PitchCase{"ArpeggioPitchStaysOnTheNextRow", {{428, 1}, {0, 0, 0x0, 0x37}, {}}, {285, 285, 285, 285, 285, 285}, 428},
        // 30 + 15 is limited to 39, whose PeriodTable value 0 gives step 0.
        PitchCase{"ArpeggioF0OnIndex30", {{151, 1, 0x0, 0xF0}}, {151, 0, 151, 151, 0, 151}},
        // 1 and 2, portamento
        PitchCase{"PortaUpStopsAtPeriod0", {{2, 1, 0x1, 5}}, {2, 0, 0, 0, 0, 0}, 0},
        PitchCase{"PortaUpFullSpeed", {{1023, 1, 0x1, 0xFF}}, {1023, 768, 513, 258, 3, 0}, 0},
        PitchCase{"PortaDownStopsAt1023", {{1020, 1, 0x2, 5}}, {1020, 1023, 1023, 1023, 1023, 1023}, 1023},
        PitchCase{"PortaPeriodStaysForTheNextRow", {{428, 1, 0x1, 3}, {0, 0, 0x1, 1}}, {413, 412, 411, 410, 409, 408}, 408},
        // PlayerBlock is cleared when allocated: a channel without a note yet is at period 0.
        PitchCase{"PortaDownBeforeTheFirstNote", {{0, 0, 0x2, 3}}, {0, 3, 6, 9, 12, 15}, 15},
        // 3, tone portamento: the note is the target, the slide starts at what sounded before the row.
        PitchCase{"ToneSlidesUpToTheNote", {{400, 1}, {428, 0, 0x3, 5}}, {400, 405, 410, 415, 420, 425}, 428},
        PitchCase{"ToneGoesOnWithoutANoteAndStopsAtTheTarget",
                  {{400, 1}, {428, 0, 0x3, 5}, {0, 0, 0x3, 5}},
                  {425, 428, 428, 428, 428, 428},
                  428},
        PitchCase{"ToneSlidesDownWithoutOvershoot", {{500, 1}, {428, 0, 0x3, 0x10}}, {500, 484, 468, 452, 436, 428}, 428},
        PitchCase{"ToneOnAVoiceThatSoundedNothingPlaysTheNote", {{428, 1, 0x3, 5}}, {428, 428, 428, 428, 428, 428}, 428},
        PitchCase{"ToneStartsAtThePortamentosPeriod", {{400, 1, 0x1, 4}, {428, 0, 0x3, 0x0A}}, {380, 390, 400, 410, 420, 428}, 428},
        PitchCase{"ToneWithoutNoteStartsAtTheArpeggiosLastNote",
                  {{428, 1, 0x0, 0x37}, {0, 0, 0x3, 0x20}},
                  {285, 317, 349, 381, 413, 428},
                  428},
        PitchCase{"ToneWithoutNoteStartsAtTheVibratosLastPeriod",
                  {{428, 1, 0x4, 0x41}, {0, 0, 0x3, 0x40}},
                  {683, 619, 555, 491, 428, 428},
                  428},
        PitchCase{"TonePortamento0HoldsAndWritesEveryTick", {{400, 1}, {428, 0, 0x3, 0}}, {400, 400, 400, 400, 400, 400}, 428, true},
        // 4, vibrato: deltas y x VibratoTable[position], added only, position advancing by x.
        PitchCase{"VibratoSpeed4Depth1", {{428, 1, 0x4, 0x41}}, {428, 428, 525, 608, 663, 683}, 428},
        PitchCase{"Vibrato8FIsLimitedTo1023", {{428, 1, 0x4, 0x8F}}, {428, 428, 1023, 1023, 1023, 428}, 428},
        PitchCase{"VibratoPositionWrapsAt32", {{428, 1, 0x4, 0xF1}}, {428, 428, 681, 477, 672, 525}, 428},
        PitchCase{"VibratoPitchStaysOnTheNextRow", {{428, 1, 0x4, 0x41}, {}}, {683, 683, 683, 683, 683, 683}, 428},
        PitchCase{"VibratoRestartsAtPosition0EachRow", {{428, 1, 0x4, 0x41}, {0, 0, 0x4, 0x41}}, {683, 428, 525, 608, 663, 683}, 428},
        PitchCase{"Vibrato0WritesTheBasePeriodEveryTick", {{428, 1, 0x4, 0x41}, {0, 0, 0x4, 0x00}}, {683, 428, 428, 428, 428, 428}, 428, true}),
    NameOf{});

TEST_F(EffectsTest, ToneNoteSetsTheTargetAndStillRestartsTheSample) {
  LoadSong(1, {0});
  LoadSample(1, 1000, 40);
  const uint16_t s2 = LoadSample(2, 600, 25);
  SetCell(0, 0, 0, {400, 1});
  SetCell(0, 1, 0, {428, 2, 0x3, 5});
  ResetAndRunToRow(0);
  Tick(5);
  player::SetChannelWord(0, player::kSamplePositionOffset, 300);  // the mixer moved on
  Tick();
  EXPECT_EQ(SoundingPeriod(0), 400) << "the note is not heard at once";
  EXPECT_EQ(ChannelWord(0, player::kPeriodOffset), 428 * 4);
  EXPECT_EQ(ChannelByte(0, player::kNoteIndex), 12);
  EXPECT_EQ(ChannelWord(0, player::kEffectMemory), 400 * 4);
  EXPECT_EQ(ChannelWord(0, player::kTickRoutine), player::kTonePortaRoutine);
  EXPECT_EQ(ChannelWord(0, player::kSamplePositionSegment), s2);
  EXPECT_EQ(ChannelWord(0, player::kSamplePositionOffset), 0);
  EXPECT_EQ(ChannelWord(0, player::kFractionAccumulator), 0xFFFF);
  EXPECT_EQ(MixerVoices[0].volume, 25);
  EXPECT_EQ(MixerVoices[0].endOffset, 599);
}

// The reset forgets what the voice sounded: a tone portamento note on the
// first row after it is heard at once.
TEST_F(EffectsTest, ToneNoteAfterAResetIsHeardAtOnce) {
  LoadSong(1, {0});
  LoadSample(1, 1000, 40);
  SetCell(0, 0, 0, {400, 1});
  ResetAndRunToRow(0);
  ASSERT_EQ(SoundingPeriod(0), 400);
  SetCell(0, 0, 0, {428, 1, 0x3, 5});
  ResetAndRunToRow(0);
  EXPECT_EQ(SoundingPeriod(0), 428);
  Tick();
  EXPECT_EQ(SoundingPeriod(0), 428);
}

// ArpeggioTick alone, on a noteIndex put straight into ChannelState: the
// 8-bit sum of index and offset, 40..167 limited to 39 (step 0), 168..255 to 0.
TEST_F(EffectsTest, ArpeggioLimitsTheNoteIndex) {
  struct Case {
    uint8_t noteIndex, param;
    std::vector<int> heard;  // ticks 0..4
  };
  const Case cases[] = {
      {0, 0x0C, {856, 428, 856, 856, 428}},
      {30, 0xF0, {0, 151, 151, 0, 151}},
      {35, 0x45, {0, 0, 113, 0, 0}},        // 39 lies in the table and is 0; 40 is limited to 39
      {160, 0x87, {856, 0, 0, 856, 0}},     // 168 -> 0; 167 and 160 -> 39
      {250, 0x6F, {856, 508, 856, 856, 508}},  // 256 wraps to 0, 265 to 9; 250 -> 0
  };
  player::ResetChannels();  // fills NoteStepTable
  player::SetChannelWord(1, player::kPeriodOffset, 300 * 4);
  for (const Case& c : cases) {
    SCOPED_TRACE("note index " + std::to_string(c.noteIndex) + ", parameter " + std::to_string(c.param));
    player::SetChannelByte(1, player::kNoteIndex, c.noteIndex);
    const player::PatternCell cell{{0, 0, 0x0, c.param}};
    std::vector<int> heard;
    for (int t = 0; t < 5; ++t) {
      player::ArpeggioTick(1, cell, t);
      heard.push_back(SoundingPeriod(1));
    }
    EXPECT_EQ(heard, c.heard);
    EXPECT_EQ(ChannelByte(1, player::kNoteIndex), c.noteIndex);
    EXPECT_EQ(ChannelPeriod(1), 300);
  }
}

// Row 0 starts sample 1; then the voice's volume is `start` (as the mixer
// or an earlier row left it) and the level bars have cleared levelVolume.
// Row 1 slides, once, on its row tick.
struct SlideCase {
  const char* name;
  uint8_t start, param;
  int result;
};

class EffectsVolumeTest : public PlayerFixture, public ::testing::WithParamInterface<SlideCase> {};

TEST_P(EffectsVolumeTest, SlidesOnceFromTheMixersVolume) {
  const SlideCase& tc = GetParam();
  LoadSong(1, {0});
  LoadSample(1, 1000, 40);
  SetCell(0, 0, 0, {428, 1});
  SetCell(0, 1, 0, {0, 0, 0xA, tc.param});
  ResetAndRunToRow(0);
  MixerVoices[0].volume = tc.start;
  player::SetChannelByte(0, player::kLevelVolume, 0);
  Tick(6);
  EXPECT_EQ(MixerVoices[0].volume, tc.result);
  EXPECT_EQ(ChannelByte(0, player::kLevelVolume), tc.result);
  EXPECT_EQ(ChannelWord(0, player::kTickRoutine), player::kNoEffectRoutine);
  Tick(5);
  EXPECT_EQ(MixerVoices[0].volume, tc.result);
}

INSTANTIATE_TEST_SUITE_P(EffectsTest, EffectsVolumeTest,
                         ::testing::Values(SlideCase{"Up35IgnoresTheLowNibble", 20, 0x35, 23},
                                           SlideCase{"Down0FStopsAt0", 10, 0x0F, 0},
                                           SlideCase{"UpF0StopsAt64", 60, 0xF0, 64},
                                           SlideCase{"UpAt64", 64, 0x11, 64},
                                           SlideCase{"Down04", 30, 0x04, 26},
                                           SlideCase{"ZeroRewritesTheLevel", 30, 0x00, 30},
                                           SlideCase{"UpAfterTheSampleEnded", 0, 0x20, 2},
                                           SlideCase{"DownAfterTheSampleEnded", 0, 0x03, 0}),
                         NameOf{});

}  // namespace
}  // namespace player_test
