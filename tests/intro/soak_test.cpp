// A long run of the intro with the shipped files: every timer interrupt
// makes its tick, the song position is exactly where the interrupts put
// it, memory stays flat and the sound has no gap. The suite runs it for two
// virtual minutes; INTRO_SOAK_SECONDS=7200 runs the two-hour form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "player/loader/scramble.h"
#include "player/memory/player_memory.h"
#include "player/mixer/mixer.h"
#include "tests/intro/script_hooks.h"

namespace {

long ResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// A module whose one pattern uses every effect the player knows (but F,
// which would change the tick rate the check below counts with), on all
// four channels, with a B and a D that keep the song turning.
std::vector<uint8_t> EveryEffectModule() {
  testing_support::ModuleRecipe m;
  m.songLength = 2;
  m.orders = {0, 1};
  testing_support::SampleRecipe s;
  s.lengthWords = 3000;
  s.volume = 64;
  s.loopStartWords = 500;
  s.loopLengthWords = 2500;
  for (int i = 0; i < 6000; ++i) s.data.push_back(static_cast<uint8_t>((i * 7) % 200 - 100));
  m.samples[0] = s;
  testing_support::SampleRecipe shortOne = s;
  shortOne.lengthWords = 200;
  shortOne.loopStartWords = 0;
  shortOne.loopLengthWords = 0;
  shortOne.data.resize(400);
  m.samples[1] = shortOne;
  std::vector<uint8_t> b = testing_support::BuildModule(m);
  for (size_t i = 1084; i < 1084 + 2048; ++i) b[i] = 0;
  const uint8_t effects[] = {0x0, 0x1, 0x2, 0x3, 0x4, 0xA, 0xC, 0x5, 0x9, 0xE};
  const uint8_t params[] = {0x37, 0x03, 0x02, 0x08, 0x44, 0x02, 0x30, 0x11, 0x22, 0x33};
  for (int p = 0; p < 2; ++p) {
    for (int row = 0; row < 64; ++row) {
      for (int c = 0; c < 4; ++c) {
        size_t at = 1084 + static_cast<size_t>(p) * 1024 + static_cast<size_t>(row) * 16 + static_cast<size_t>(c) * 4;
        int k = (row + c * 3 + p) % 10;
        uint16_t period = row % 2 == 0 ? static_cast<uint16_t>(113 + ((row * 37 + c * 101) % 700)) : 0;
        b[at] = static_cast<uint8_t>(period >> 8);
        b[at + 1] = static_cast<uint8_t>(period);
        b[at + 2] = static_cast<uint8_t>(((period && c % 2 == 0) ? 0x10 : 0x20 * (period != 0)) | effects[k]);
        b[at + 3] = params[k];
      }
    }
  }
  // Pattern 0 ends early with a jump back to row 8 at row 40 of channel 3,
  // and a next-order in channel 1 at row 60 of pattern 1.
  b[1084 + 40 * 16 + 3 * 4 + 2] = (b[1084 + 40 * 16 + 3 * 4 + 2] & 0xF0) | 0x0B;
  b[1084 + 40 * 16 + 3 * 4 + 3] = 8;
  b[1084 + 1024 + 60 * 16 + 1 * 4 + 2] = (b[1084 + 1024 + 60 * 16 + 1 * 4 + 2] & 0xF0) | 0x0D;
  return b;
}

class Soak : public ::testing::TestWithParam<bool> {};

TEST_P(Soak, TicksRowsMemoryAndSoundHoldOverALongRun) {
  bool everyEffect = GetParam();
  double seconds = 120;
  if (const char* s = std::getenv("INTRO_SOAK_SECONDS")) seconds = std::atof(s);
  testing_support::ScriptedRun run({}, true, seconds + 60);
  run.machine.bus().Record(nullptr);  // the port log would grow with the run
  for (const char* f : {"mod", "quirn"}) {
    std::filesystem::copy_file(std::filesystem::path(RUN_DIR) / f, run.dir() / f,
                               std::filesystem::copy_options::overwrite_existing);
  }
  if (everyEffect) {
    std::vector<uint8_t> module = EveryEffectModule();
    player::ScrambleBytes(module.data(), static_cast<uint32_t>(module.size()));
    testing_support::WriteBytes(run.dir() / "mod", module);
  }
  struct Mark {
    uint64_t interrupts;
    uint16_t accumulator;
    uint8_t tick, row, order;
    long rssKib;
  };
  Mark first{}, last{};
  auto mark = [](pc::Machine& m) {
    return Mark{m.interruptsServed(), player::Player.TickAccumulator, player::Player.TickCounter,
                player::Player.RowCounter, player::Player.OrderPosition, ResidentKib()};
  };
  uint64_t samples = 0;
  // Take the sound as a host does; count it, keep none of it.
  std::vector<int16_t> sound;
  for (double t = 1; t < seconds + 10; t += 1) {
    run.hooks.AtSeconds(t, [&](pc::Machine& m) {
      m.sound().RenderTo(m.now());
      sound.clear();
      samples += m.sound().TakeSamples(&sound);
    });
  }
  run.hooks.AtSeconds(5, [&](pc::Machine& m) { first = mark(m); });
  run.hooks.AtSeconds(5 + seconds, [&](pc::Machine& m) { last = mark(m); });
  run.hooks.Key(0.1, std::getenv("SOAK_KEY1") ? pc::keys::k1 : pc::keys::k2);
  run.hooks.Key(seconds + 8, pc::keys::kSpace);
  hosts::IntroResult r = run.Run();
  ASSERT_EQ(r.status, 0) << r.message;

  // Between the marks only the mixer interrupted (no key was touched): each
  // of them added 272 to the accumulator, and every carry was one tick.
  uint64_t n = last.interrupts - first.interrupts;
  EXPECT_NEAR(static_cast<double>(n), seconds * player::kInterruptsPerSecond, 2);
  uint64_t total = first.accumulator + n * 272;
  EXPECT_EQ(last.accumulator, total % 65536);
  uint64_t ticks = total / 65536;
  // Rows of 6 ticks and 64-row patterns over the positions of the tune.
  uint64_t before = (uint64_t{first.order} * 64 + (first.row + 63) % 64) * 6 + first.tick;
  uint64_t after = (uint64_t{last.order} * 64 + (last.row + 63) % 64) * 6 + last.tick;
  uint64_t songTicks = uint64_t{player::Player.SongLength} * 64 * 6;
  // The every-effect module jumps (B, D), so only the shipped tune's song
  // position can be worked out from the ticks alone.
  if (!everyEffect) {
    EXPECT_EQ((before + ticks) % songTicks, after % songTicks) << "the song position is where the ticks put it";
  } else {
    EXPECT_EQ((first.tick + ticks) % 6, last.tick) << "six ticks a row";
  }
  EXPECT_LT(last.rssKib - first.rssKib, 2048) << "memory stays flat";
  // Every sound sample of the run was made, none lost or doubled.
  run.machine.sound().RenderTo(run.machine.now());
  samples += run.machine.sound().TakeSamples(nullptr);
  EXPECT_EQ(samples, pc::SamplesBefore(run.machine.now()));
}

INSTANTIATE_TEST_SUITE_P(Soak, Soak, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "EveryEffect" : "ShippedTune"; });

}  // namespace
