// A song's play time as this player plays it: where a pass ends for each
// way the song can move (the end, B, D, the wrap), the tick rates of F, and
// agreement with introtool render to within a tick.
#include "tools/introtool/play_time.h"

#include <gtest/gtest.h>

#include <cmath>

#include "player/mixer/mixer.h"
#include "support/failure.h"
#include "tests/player/module_builder.h"
#include "tools/introtool/render.h"

namespace introtool {
namespace {

using testing_support::BuildModule;
using testing_support::ModuleRecipe;

using Cell = testing_support::EffectCell;

// A 31-sample song of `patterns` empty patterns played in order, with the
// given effects.
std::vector<uint8_t> Song(uint8_t songLength, int patterns, const std::vector<Cell>& cells) {
  ModuleRecipe m;
  m.songLength = songLength;
  m.orders.clear();
  for (int p = 0; p < patterns; ++p) m.orders.push_back(static_cast<uint8_t>(p));
  std::vector<uint8_t> b = BuildModule(m);
  testing_support::WriteEffects(b, patterns, cells);
  return b;
}

PlayTime Play(const std::vector<uint8_t>& module) { return ComputePlayTime(module); }

TEST(PlayTimeTest, APassEndsWhereTheSequencerComesBackToAPlaceItRead) {
  const struct {
    const char* name;
    std::vector<uint8_t> module;
    uint32_t rows;
    bool loops;
    int position, row;
  } kCases[] = {
      {"one pattern", Song(1, 1, {}), 64, false, 0, 0},
      {"song length 0 plays position 0 alone", Song(0, 2, {}), 64, false, 0, 0},
      {"D cuts the last pattern short", Song(2, 2, {{1, 9, 3, 0xD, 0}}), 64 + 10, false, 0, 0},
      {"D on the first row of the only position", Song(1, 1, {{0, 0, 0, 0xD, 0}}), 1, false, 0, 0},
      // B keeps the pattern's row count: rows 0..31 twice, then position 1.
      {"B back replays rows and goes on", Song(2, 2, {{0, 31, 2, 0xB, 0}}), 128, false, 0, 0},
      {"B forward still ends the pattern after 64 rows", Song(1, 1, {{0, 10, 0, 0xB, 0x28}}), 64, false, 0, 0},
      {"two Ds in a row advance twice", Song(3, 3, {{0, 5, 0, 0xD, 0}, {0, 5, 2, 0xD, 0}}), 6 + 64, false, 0, 0},
      // The wrap lands on row 16 of position 0; position 0 then plays 64
      // rows from there and position 1 begins as it did the first time.
      {"D then B in the wrap row loops", Song(2, 2, {{1, 20, 0, 0xD, 0}, {1, 20, 1, 0xB, 16}}), 64 + 21 + 64, true, 1, 0},
  };
  for (const auto& c : kCases) {
    PlayTime t = Play(c.module);
    EXPECT_EQ(t.rows, c.rows) << c.name;
    EXPECT_EQ(t.loops, c.loops) << c.name;
    if (c.loops) {
      EXPECT_EQ(t.loopPosition, c.position) << c.name;
      EXPECT_EQ(t.loopRow, c.row) << c.name;
    }
  }
}

TEST(PlayTimeTest, TicksFollowTheMixersAccumulator) {
  // F06 after a reset: increment 272, and the first interrupt carries
  // 0xFFFF + 272 out. The row tick of the repeat is the 385th tick:
  // the first interrupt at which 65535 + 272 n reaches 385 x 65536.
  PlayTime t = Play(Song(1, 1, {}));
  EXPECT_EQ(t.interrupts, (385ull * 65536 - 65535 + 271) / 272);
  EXPECT_DOUBLE_EQ(t.seconds, static_cast<double>(t.interrupts) * player::kTimerDivisor / pc::kPitClockHz);
  // F0B on the first row: TickRateTable 96, increment 96 x 4096 / 12000 = 32,
  // about 6 ticks a second from the next interrupt on.
  PlayTime slow = Play(Song(1, 1, {{0, 0, 1, 0xF, 0x0B}}));
  EXPECT_NEAR(slow.seconds, 384.0 * 65536 / 32 / kInterruptsPerSecond, 2048 / kInterruptsPerSecond);
  // Only the low nibble of F's parameter counts.
  EXPECT_EQ(Play(Song(1, 1, {{0, 0, 1, 0xF, 0xFB}})).interrupts, slow.interrupts);
}

TEST(PlayTimeTest, AgreesWithRenderToWithinATick) {
  const struct {
    const char* name;
    std::vector<uint8_t> module;
  } kCases[] = {
      {"F, B and D", Song(3, 3,
                          {{0, 0, 0, 0xF, 0x03},     // fast
                           {0, 40, 1, 0xB, 50},      // forward to row 50
                           {1, 3, 2, 0xF, 0x07},     // slower
                           {1, 20, 3, 0xD, 0},       // on to position 2
                           {2, 0, 0, 0xF, 0x02},
                           {2, 12, 1, 0xB, 4},       // back to row 4
                           {2, 30, 2, 0xD, 0}})},   // and round to the start
      {"a loop", Song(2, 2, {{0, 0, 0, 0xF, 0x01}, {1, 20, 0, 0xD, 0}, {1, 20, 1, 0xB, 16}})},
  };
  for (const auto& c : kCases) {
    PlayTime t = Play(c.module);
    RenderOptions options;
    options.device = 0x0378;
    options.wantSound = false;
    RenderResult r = RenderModule(c.module, c.name, options);
    EXPECT_EQ(r.passes, 1) << c.name;
    // The longest tick of these songs is F07's: 65536 / 204 interrupts.
    EXPECT_NEAR(r.seconds, t.seconds, 65536.0 / 204 / kInterruptsPerSecond) << c.name;
    EXPECT_NEAR(r.seconds, t.seconds, 1.5 / kInterruptsPerSecond) << c.name << ": to the interrupt";
  }
}

TEST(PlayTimeTest, ARefusedModuleHasNone) {
  ModuleRecipe m;
  m.songLength = 2;
  m.orders = {0, 63};  // more than one 64 KiB block of patterns
  try {
    ComputePlayTime(BuildModule(m));
    FAIL() << "the module was played";
  } catch (const support::Failure& e) {
    EXPECT_NE(std::string(e.what()).find("LoadModule result 3"), std::string::npos) << e.what();
  }
}

TEST(PlayTimeTest, FormatsMinutesSecondsAndTenths) {
  const struct {
    double seconds;
    bool loops;
    const char* text;
  } kCases[] = {
      {0, false, "0:00.0 (ends)"},
      {59.96, false, "1:00.0 (ends)"},  // the tenths carry into the minutes
      {125.04, false, "2:05.0 (ends)"},
      {3601.25, true, "1:00:01.3 (loops at position 1 row 16)"},  // hours as render's progress shows them
  };
  for (const auto& c : kCases) {
    PlayTime t;
    t.seconds = c.seconds;
    t.loops = c.loops;
    t.loopPosition = 1;
    t.loopRow = 16;
    EXPECT_EQ(FormatPlayTime(t), c.text);
  }
}

}  // namespace
}  // namespace introtool
