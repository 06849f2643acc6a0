// introtool's render on the library: where a pass of the song ends, the
// length limit, the device's first milliseconds, the gain stage; and the
// progress line it shows on a terminal.
#include "tools/introtool/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "intro_files/sound_devices.h"
#include "support/failure.h"
#include "support/progress.h"
#include "tests/intro/intro_files.h"
#include "tests/player/module_builder.h"

namespace {

using testing_support::BuildModule;
using testing_support::ModuleRecipe;

constexpr uint8_t kEffectB = 0x0B, kEffectD = 0x0D, kEffectF = 0x0F;

using Cell = testing_support::EffectCell;

// A module of `orders` whose patterns are empty but for `cells`, and one
// looping sample so that the file passes the scrambled region.
std::vector<uint8_t> Song(std::vector<uint8_t> orders, const std::vector<Cell>& cells = {}) {
  ModuleRecipe m;
  m.songLength = static_cast<uint8_t>(orders.size());
  m.orders = orders.empty() ? std::vector<uint8_t>{0} : orders;
  m.samples[0].lengthWords = 3000;
  m.samples[0].loopStartWords = 100;
  m.samples[0].loopLengthWords = 2900;
  int patterns = 1;
  for (uint8_t o : m.orders) patterns = std::max(patterns, o + 1);
  std::vector<uint8_t> b = BuildModule(m);
  testing_support::WriteEffects(b, patterns, cells);
  return b;
}

// Interrupts from PlayerStart to the row tick that reads row `rows` (the
// first of the next pass) at the default tick rate: the accumulator starts
// at 0xFFFF and gains 272 an interrupt, each carry a tick, 6 ticks a row.
double SecondsToRow(int rows) {
  double interrupts = std::ceil((65536.0 * 6 * rows + 1) / 272);
  return interrupts / introtool::kInterruptsPerSecond;
}

introtool::RenderOptions MixedOnly() {
  introtool::RenderOptions o;
  o.device = 0x0378;
  o.wantSound = false;
  o.wantMixed = true;
  return o;
}

TEST(RenderTest, APassEndsWhereTheSongComesBackToItsStart) {
  struct Case {
    const char* what;
    std::vector<uint8_t> module;
    int rows;  // rows read in one pass
  };
  const Case cases[] = {
      {"two positions", Song({0, 1}), 128},
      {"song length 0 plays position 0 alone", Song({}), 64},
      {"D ends the first pattern after its row 10", Song({0, 1}, {{0, 10, 2, kEffectD, 0}}), 11 + 64},
      {"D in the last position starts the song again", Song({0, 1}, {{1, 0, 0, kEffectD, 0}}), 64 + 1},
      // B jumps within the pattern and leaves the row count: the rows are
      // read again and the pattern still ends after 64 in all, so a jump
      // back is no loop here and the song goes on to its end.
      {"B back to row 0 from row 40", Song({0, 1}, {{0, 40, 1, kEffectB, 0}}), 128},
      {"B forward past row 63", Song({0, 1}, {{0, 5, 3, kEffectB, 60}}), 128},
      {"the same pattern at two positions", Song({0, 0, 0}), 192},
  };
  for (const Case& c : cases) {
    for (int loops : {1, 2}) {
      introtool::RenderOptions o = MixedOnly();
      o.loops = loops;
      introtool::RenderResult r = introtool::RenderModule(c.module, "song.mod", o);
      EXPECT_NEAR(r.seconds, SecondsToRow(loops * c.rows), 1e-9) << c.what << ", loops " << loops;
      EXPECT_EQ(r.passes, loops) << c.what;
      EXPECT_FALSE(r.cut) << c.what;
      EXPECT_EQ(r.mixed.size(), std::llround(r.seconds * introtool::kInterruptsPerSecond)) << c.what;
      EXPECT_NEAR(introtool::PlannedSeconds(c.module, "song.mod", o), r.seconds, 1e-9) << c.what;
    }
  }
}

// The sound's thread, or its two, give the same sound as a render on one
// thread: kept in the result, given to a sink in pieces, and held to an
// announced length.
TEST(RenderTest, TheSoundsThreadGivesTheSameSound) {
  std::vector<uint8_t> song = testing_support::TestModule();
  for (uint16_t device : {player::kSoundBlasterDevice, uint16_t{0}}) {  // 0: the PC speaker
    introtool::RenderOptions o;
    o.device = device;
    o.seconds = 9;
    std::vector<int16_t> inline_ = introtool::RenderModule(song, "song.mod", o).sound;
    ASSERT_EQ(inline_.size(), 9u * 48000);
    ASSERT_GT(*std::max_element(inline_.begin(), inline_.end()), 1000) << "the notes sound";
    for (int threads : {1, 2}) {
      SCOPED_TRACE(threads);
      o.soundThreads = threads;
      o.soundSink = nullptr;
      o.soundLength = nullptr;
      EXPECT_EQ(introtool::RenderModule(song, "song.mod", o).sound, inline_) << device;
      std::vector<int16_t> given;
      uint64_t announced = 0;
      o.soundSink = [&](int16_t* samples, size_t count) { given.insert(given.end(), samples, samples + count); };
      o.soundLength = [&](uint64_t samples) { announced = samples; };
      introtool::RenderModule(song, "song.mod", o);
      EXPECT_EQ(announced, inline_.size());
      EXPECT_EQ(given, inline_) << device;
    }
  }
}

TEST(RenderTest, PlannedSecondsFollowTheTickRateAndTheLimits) {
  // F changes the rate from the next interrupt on, and the length with it.
  std::vector<uint8_t> fast = Song({0}, {{0, 0, 0, kEffectF, 0x00}});
  std::vector<uint8_t> slow = Song({0}, {{0, 8, 1, kEffectF, 0x0A}});
  for (const auto* module : {&fast, &slow}) {
    introtool::RenderOptions o = MixedOnly();
    introtool::RenderResult r = introtool::RenderModule(*module, "song.mod", o);
    EXPECT_NEAR(introtool::PlannedSeconds(*module, "song.mod", o), r.seconds, 1e-9);
    EXPECT_EQ(r.passes, 1);
  }
  EXPECT_LT(introtool::RenderModule(fast, "fast.mod", MixedOnly()).seconds, SecondsToRow(64) / 2);
  EXPECT_GT(introtool::RenderModule(slow, "slow.mod", MixedOnly()).seconds, SecondsToRow(64) * 2);

  // The limit, or --seconds, ending the render before the song's end.
  std::vector<uint8_t> song = Song({0, 1});  // 15.5 s
  struct Case {
    double seconds, maxSeconds;
    int loops;
    double expected;
    bool cut;
  };
  const Case cases[] = {
      {0, 2, 1, 2, true},
      {0, 20, 2, 20, true},  // the second pass is cut
      {0, 20, 1, SecondsToRow(128), false},
      {3, 20, 1, 3, true},
      {18, 1, 1, 18, false},  // --seconds is exact, the song repeats past its end
  };
  for (const Case& c : cases) {
    introtool::RenderOptions o = MixedOnly();
    o.seconds = c.seconds;
    o.maxSeconds = c.maxSeconds;
    o.loops = c.loops;
    introtool::RenderResult r = introtool::RenderModule(song, "song.mod", o);
    EXPECT_NEAR(r.seconds, c.expected, 1 / introtool::kInterruptsPerSecond) << c.seconds << " " << c.maxSeconds;
    EXPECT_EQ(r.cut, c.cut) << c.seconds << " " << c.maxSeconds;
    EXPECT_NEAR(introtool::PlannedSeconds(song, "song.mod", o), r.seconds, 1 / introtool::kInterruptsPerSecond);
  }
  // A module the loader refuses, named in the message.
  try {
    introtool::PlannedSeconds(Song({0, 63}), "refused.mod", MixedOnly());
    ADD_FAILURE() << "a module the loader refuses is planned";
  } catch (const support::Failure& e) {
    EXPECT_EQ(std::string(e.what()).rfind("refused.mod: the intro's loader refuses it", 0), 0u) << e.what();
    EXPECT_EQ(e.status(), support::kBadInput);
  }
}

// Every device starts from the level it rests at while the player runs:
// the first milliseconds of silence are no louder than any later ones. The
// speaker's rest is the player's pulses of silence (its carrier near 12 kHz
// stays); its cone resting undriven before the player starts would give a
// click of some 10000 here.
TEST(RenderTest, EveryDeviceStartsWithoutAClick) {
  std::vector<uint8_t> silent = Song({0});
  for (const char* name : {"sb", "speaker", "dac:0x378", "lpt:0x278"}) {
    introtool::RenderOptions o;
    o.device = intro_files::ParseDevice(name);
    o.seconds = 0.3;
    introtool::RenderResult r = introtool::RenderModule(silent, "silent.mod", o);
    ASSERT_GT(r.sound.size(), 14000u) << name;
    auto loudest = [&](size_t from, size_t to, int average) {
      double most = 0;
      for (size_t i = from; i + average <= to; ++i) {
        double sum = 0;
        for (int k = 0; k < average; ++k) sum += r.sound[i + static_cast<size_t>(k)];
        most = std::max(most, std::fabs(sum / average));
      }
      return most;
    };
    size_t end = r.sound.size();
    EXPECT_LE(loudest(0, 480, 1), loudest(end - 4800, end, 1) + 8) << name << ": the first 10 ms";
    // Over one carrier period (48000 / 12175 samples) only a step is left.
    EXPECT_LT(loudest(0, 480, 4), 32) << name;
  }
}

TEST(RenderTest, GainScalesSaturatesAndCounts) {
  struct Case {
    double db;
    std::vector<int16_t> in, out;
    uint64_t clipped;
    int peak;
  };
  const Case cases[] = {
      {0, {0, 1, -1, 32767, -32768}, {0, 1, -1, 32767, -32768}, 0, 32768},
      {6.0205999132796239, {1000, -1000, 3, -3, 16383}, {2000, -2000, 6, -6, 32766}, 0, 32766},
      {6.0205999132796239, {20000, -20000, 16384, -16384}, {32767, -32768, 32767, -32768}, 3, 32768},
      {-6.0205999132796239, {2, -2, 2000, -4000}, {1, -1, 1000, -2000}, 0, 2000},
      {-40, {32767, -32768, 149, -149}, {328, -328, 1, -1}, 0, 328},  // to the nearest
  };
  for (const Case& c : cases) {
    introtool::Gain g(c.db);
    std::vector<int16_t> s = c.in;
    g.Apply(s.data(), s.size());
    EXPECT_EQ(s, c.out) << c.db;
    EXPECT_EQ(g.clipped(), c.clipped) << c.db;
    EXPECT_EQ(g.peak(), c.peak) << c.db;
  }
  // To a peak of -1 dBFS (29204.9): whatever the peak, it lands there.
  for (int peak : {1, 1000, 16384, 32768}) {
    introtool::Gain g = introtool::Gain::ToPeak(peak, -1);
    std::vector<int16_t> s = {static_cast<int16_t>(-std::min(peak, 32767)), static_cast<int16_t>(peak / 2)};
    if (peak == 32768) s[0] = -32768;
    g.Apply(s.data(), s.size());
    EXPECT_NEAR(g.peak(), 29205, peak == 1 ? 0 : 1) << peak;
    EXPECT_EQ(g.clipped(), 0u);
    EXPECT_NEAR(introtool::PeakDbfs(g.peak()), -1, 0.01);
  }
  EXPECT_EQ(introtool::Gain::ToPeak(0, -1).db(), 0) << "silence stays as it is";
  EXPECT_EQ(introtool::PeakDbfs(32768), 0);
  EXPECT_NEAR(introtool::PeakDbfs(16384), -6.0206, 1e-4);
  EXPECT_TRUE(std::isinf(introtool::PeakDbfs(0)));
}

// --- the progress line

struct ProgressTest : ::testing::Test {
  ProgressTest() : out(std::tmpfile()) {}
  ~ProgressTest() override { std::fclose(out); }
  std::string Written() {
    std::fflush(out);
    std::string text;
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fseek(out, 0, SEEK_END);  // before anything more is written
    return text;
  }
  std::FILE* out;
  double now = 100;
};

TEST_F(ProgressTest, ShowsPositionTotalAndSpeedAtMostTenTimesASecond) {
  {
    support::Progress p(84, out, [this] { return now; });
    now = 100.5;
    p.Update(42);  // drawn: the first
    now = 100.55;
    p.Update(43);  // too soon
    now = 100.65;
    p.Update(50);
    now = 100.7;
    p.Update(51);
    EXPECT_EQ(Written(), "\r0:42.0 / 1:24.0  speed 84x\r0:50.0 / 1:24.0  speed 77x");
    p.Finish();
    std::string all = Written();
    EXPECT_EQ(all.substr(all.size() - 28), "\r" + std::string(26, ' ') + "\r") << "cleared";
  }
  std::string before = Written();
  support::Progress unused(10, out, [this] { return now; });
  unused.Finish();
  EXPECT_EQ(Written(), before) << "nothing drawn, nothing to clear";
}

TEST_F(ProgressTest, StaysQuietOffATerminalAndFormatsTimes) {
  support::Progress p(60, out);  // a regular file
  EXPECT_FALSE(p.shown());
  p.Update(30);
  p.Finish();
  EXPECT_EQ(Written(), "");
  const std::pair<double, const char*> times[] = {
      {0, "0:00.0"}, {59.96, "1:00.0"}, {83.59, "1:23.6"}, {1800, "30:00.0"}, {3725.25, "1:02:05.3"}, {-1, "0:00.0"}};
  for (const auto& [seconds, text] : times) EXPECT_EQ(support::Progress::FormatTime(seconds), text) << seconds;
}

}  // namespace
