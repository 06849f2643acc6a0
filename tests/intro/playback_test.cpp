// The intro with its player: the preparation's two failure endings, the
// error stops of the module file and the scroll text, the normal end, and
// the lamps and the sound while the music plays.
#include <gtest/gtest.h>

#include <fstream>

#include "intro/intro.h"
#include "platform/machine.h"
#include "player/loader/scramble.h"
#include "player/mixer/mixer.h"
#include "tests/intro/script_hooks.h"

namespace {

using testing_support::ScriptedRun;
namespace keys = pc::keys;

std::vector<uint8_t> Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool TextScreenIsEmpty(pc::Machine& m) {
  const uint8_t* text = m.memory().View(pc::Linear(pc::TextMemory));
  for (int i = 0; i < 4000; i += 2) {
    if (text[i] != ' ') return false;
  }
  return true;
}

TEST(Playback, FailedInitOrLoadEndsQuietlyWithTheModuleStored) {
  for (bool badModule : {false, true}) {
    const char* what = badModule ? "module refused" : "player memory refused";
    ScriptedRun run;
    if (badModule) {
      // A song that plays pattern 63: more than one block holds.
      std::vector<uint8_t> module = Slurp(run.dir() / "mod");
      player::ScrambleBytes(module.data(), static_cast<uint32_t>(module.size()));
      module[950] = 2;
      module[953] = 63;
      player::ScrambleBytes(module.data(), static_cast<uint32_t>(module.size()));
      testing_support::WriteBytes(run.dir() / "mod", module);
    } else {
      // Once the picture's buffer is back, take nearly all of the heap, so
      // that PlayerInit's blocks are refused.
      run.hooks.AtSeconds(0.05, [&run](pc::Machine&) {
        run.hooks.Watch([](pc::Machine& m) {
          if (m.vga().mode() != pc::kModeGraphics || m.heap().MemAvail() != m.heap().size()) return false;
          m.heap().Allocate(m.heap().MaxAvail() - 4096);
          return true;
        });
      });
    }
    std::vector<uint8_t> before = Slurp(run.dir() / "mod");
    run.hooks.Key(0.1, keys::k2);
    hosts::IntroResult r = run.Run();
    EXPECT_EQ(r.status, 0) << what << " " << r.message;
    EXPECT_EQ(run.machine.vga().mode(), pc::kModeText) << what;
    EXPECT_TRUE(TextScreenIsEmpty(run.machine)) << what;
    EXPECT_EQ(Slurp(run.dir() / "mod"), before) << what << ": the module is in its stored form";
    EXPECT_EQ(run.machine.memory().ReadFar(pc::VectorAddress(pc::kTimerVector)), pc::kBiosTimerRoutine) << what;
  }
}

TEST(Playback, FileErrorsStopInGraphicsModeWithTheirNumbers) {
  struct Case {
    const char* what;
    const char* file;
    size_t keep;  // bytes left in the file; npos: removed
    int status;
  };
  const Case cases[] = {{"mod missing", "mod", std::string::npos, 2},
                        {"mod too short", "mod", 6400, 100},
                        {"quirn missing", "quirn", std::string::npos, 2},
                        {"quirn empty", "quirn", 0, 100}};
  for (const Case& c : cases) {
    ScriptedRun run;
    std::filesystem::path f = run.dir() / c.file;
    if (c.keep == std::string::npos) {
      std::filesystem::remove(f);
    } else {
      std::filesystem::resize_file(f, c.keep);
    }
    run.hooks.Key(0.1, keys::k2);
    hosts::IntroResult r = run.Run();
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(run.machine.vga().mode(), pc::kModeGraphics) << c.what << ": the error stop leaves the mode";
    std::string expected = "Runtime error " + std::to_string(c.status) + " at ";
    EXPECT_EQ(run.hooks.standardError.rfind(expected, 0), 0u) << c.what << ": " << run.hooks.standardError;
  }
}

TEST(Playback, MusicLampsAndScrollerRunAndTheEndRestoresEverything) {
  ScriptedRun run;
  std::vector<uint8_t> stored = Slurp(run.dir() / "mod");
  // The lamp of channel 1 (colour 12) over the frames after the first note.
  std::vector<int> lamp;
  bool sawStrip = false;
  for (int i = 0; i < 200; ++i) {
    run.hooks.At(pc::TicksFromMilliseconds(400) + static_cast<pc::Ticks>(i) * 17025, [&](pc::Machine& m) {
      lamp.push_back(m.vga().dac()[12 * 3]);
      const uint8_t* vga = m.memory().View(pc::Linear(pc::VideoMemory));
      for (int x = 10; x < 310; ++x) sawStrip |= vga[182 * 320 + x] != 0;
    });
  }
  run.hooks.Key(0.1, keys::k2);
  run.hooks.Key(4.0, keys::kSpace);
  hosts::IntroResult r = run.Run();
  EXPECT_EQ(r.status, 0) << r.message;
  EXPECT_TRUE(sawStrip) << "the scroller strip shows";
  // A volume-64 note lights 48, then 45, 42, ...
  auto top = std::find(lamp.begin(), lamp.end(), 48);
  ASSERT_NE(top, lamp.end());
  ASSERT_LT(top + 2, lamp.end());
  EXPECT_EQ(*(top + 1), 45);
  EXPECT_EQ(*(top + 2), 42);
  EXPECT_EQ(Slurp(run.dir() / "mod"), stored) << "the module is stored again";
  EXPECT_FALSE(std::filesystem::exists(run.dir() / "MOD.$$$"));
  EXPECT_EQ(run.machine.memory().ReadFar(pc::VectorAddress(pc::kTimerVector)), pc::kBiosTimerRoutine) << "the timer vector is back";
  EXPECT_EQ(run.machine.pit().channel(0).reload, player::kStoppedDivisor);
  EXPECT_EQ(run.machine.vga().mode(), pc::kModeText);
  // The Sound Blaster was told to play and, at the end, to stop.
  std::vector<uint8_t> dsp;
  for (const auto& a : run.log) {
    if (a.write && a.port == pc::kDspWritePort) dsp.push_back(a.value);
  }
  ASSERT_FALSE(dsp.empty());
  EXPECT_EQ(dsp.front(), pc::kDspSpeakerOn);
  EXPECT_EQ(dsp.back(), pc::kDspSpeakerOff);
}

TEST(Playback, TerminationDuringPlaybackEndsThroughTheIntrosOwnEnding) {
  ScriptedRun run;
  std::vector<uint8_t> stored = Slurp(run.dir() / "mod");
  run.hooks.Key(0.1, keys::k1);
  run.hooks.AtSeconds(2.0, [](pc::Machine& m) { m.RequestTermination(); });
  hosts::IntroResult r = run.Run();
  EXPECT_EQ(r.status, 0) << r.message;
  EXPECT_TRUE(r.message.empty()) << "it ended by itself, not by force";
  EXPECT_EQ(run.machine.vga().mode(), pc::kModeText);
  EXPECT_EQ(Slurp(run.dir() / "mod"), stored);
  EXPECT_EQ(run.machine.memory().ReadFar(pc::VectorAddress(pc::kTimerVector)), pc::kBiosTimerRoutine);
}

}  // namespace

namespace {

// A file fault at every file call of the intro's start-up (both toggles, the
// module's load, the scroll text's): each run ends in a defined way and the
// module on disk is wholly in one of its two forms.
TEST(Playback, FaultAtEveryFileCallOfTheStartUp) {
  uint64_t calls = 0;
  std::vector<uint8_t> stored, plain;
  {
    ScriptedRun run;
    stored = Slurp(run.dir() / "mod");
    run.hooks.Key(0.1, keys::k2);
    run.hooks.Key(1.0, keys::kSpace);
    ASSERT_EQ(run.Run().status, 0);
    calls = run.machine.dos().calls();
  }
  plain = stored;
  player::ScrambleBytes(plain.data(), static_cast<uint32_t>(plain.size()));
  ASSERT_GT(calls, 10u);
  int stops = 0, quiet = 0;
  for (auto kind : {pc::DosFault::Kind::kError, pc::DosFault::Kind::kShort, pc::DosFault::Kind::kDiskFull}) {
    for (uint64_t n = 1; n <= calls; ++n) {
      ScriptedRun run;
      run.machine.dos().InjectFault({n, kind});
      run.hooks.Key(0.1, keys::k2);
      run.hooks.Key(1.0, keys::kSpace);
      hosts::IntroResult r = run.Run();
      std::vector<uint8_t> now = Slurp(run.dir() / "mod");
      EXPECT_TRUE(now == stored || now == plain) << "call " << n;
      EXPECT_FALSE(std::filesystem::exists(run.dir() / "MOD.$$$")) << "call " << n;
      if (r.status == 0) {
        ++quiet;
      } else {
        ++stops;
        std::string expected = "Runtime error " + std::to_string(r.status) + " at ";
        EXPECT_EQ(run.hooks.standardError.rfind(expected, 0), 0u) << "call " << n << ": " << run.hooks.standardError;
      }
    }
  }
  EXPECT_GT(stops, 0);
  EXPECT_GT(quiet, 0);
}

}  // namespace
