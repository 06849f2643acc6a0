// A long run of the intro with the shipped files: every timer interrupt
// makes its tick, the song position is exactly where the interrupts put
// it, memory stays flat and the sound has no gap. The suite runs it for two
// virtual minutes; INTRO_SOAK_SECONDS=7200 runs the two-hour form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "player/memory/player_memory.h"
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

TEST(Soak, TicksRowsMemoryAndSoundHoldOverALongRun) {
  double seconds = 120;
  if (const char* s = std::getenv("INTRO_SOAK_SECONDS")) seconds = std::atof(s);
  testing_support::ScriptedRun run({}, true, seconds + 60);
  run.machine.bus().Record(nullptr);  // the port log would grow with the run
  for (const char* f : {"mod", "quirn"}) {
    std::filesystem::copy_file(std::filesystem::path(RUN_DIR) / f, run.dir() / f,
                               std::filesystem::copy_options::overwrite_existing);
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
  EXPECT_NEAR(static_cast<double>(n), seconds * 1193181.0 / 98, 2);
  uint64_t total = first.accumulator + n * 272;
  EXPECT_EQ(last.accumulator, total % 65536);
  uint64_t ticks = total / 65536;
  // Rows of 6 ticks and 64-row patterns over the positions of the tune.
  uint64_t before = (uint64_t{first.order} * 64 + (first.row + 63) % 64) * 6 + first.tick;
  uint64_t after = (uint64_t{last.order} * 64 + (last.row + 63) % 64) * 6 + last.tick;
  uint64_t songTicks = uint64_t{player::Player.SongLength} * 64 * 6;
  EXPECT_EQ((before + ticks) % songTicks, after % songTicks) << "the song position is where the ticks put it";
  EXPECT_LT(last.rssKib - first.rssKib, 2048) << "memory stays flat";
  // Every sound sample of the run was made, none lost or doubled.
  run.machine.sound().RenderTo(run.machine.now());
  samples += run.machine.sound().TakeSamples(nullptr);
  EXPECT_EQ(samples, pc::SamplesBefore(run.machine.now()));
}

}  // namespace
