// The intro's menu, start-up, frame loop and endings on the deterministic
// machine.
#include <gtest/gtest.h>

#include "intro/intro.h"
#include "platform/machine.h"
#include "screen/title_picture.h"
#include "tests/intro/script_hooks.h"

namespace {

using testing_support::ScriptedRun;
namespace keys = pc::keys;

std::string TextRow(pc::Machine& m, int row) {
  std::string s;
  const uint8_t* text = m.memory().View(pc::Linear(pc::TextMemory));
  for (int c = 0; c < 80; ++c) s += static_cast<char>(text[(row * 80 + c) * 2]);
  return s;
}

TEST(IntroFlow, MenuKeyChoosesTheSoundOutput) {
  struct Case {
    const char* what;
    pc::KeyCode key;
    uint16_t device;
  };
  for (Case c : {Case{"1", keys::k1, 0x0000}, Case{"2", keys::k2, 0x022C}, Case{"a", 0x1E, 0x022C},
                 Case{"space", keys::kSpace, 0x022C}, Case{"F1 (no character)", keys::kF1, 0x022C},
                 Case{"cursor left (no character)", keys::kLeft, 0x022C}}) {
    ScriptedRun run;
    run.hooks.Key(0.1, c.key);
    run.hooks.Key(2.0, keys::kEscape);
    hosts::IntroResult r = run.Run();
    EXPECT_EQ(r.status, 0) << c.what << " " << r.message;
    EXPECT_EQ(intro::OutputDevice, c.device) << c.what;
  }
}

TEST(IntroFlow, MenuShowsTitleAndMenuLinesInTextMode) {
  ScriptedRun run;
  std::string row0, row1, row2;
  uint8_t attribute = 0;
  run.hooks.AtSeconds(0.2, [&](pc::Machine& m) {
    row0 = TextRow(m, 0);
    row1 = TextRow(m, 1);
    row2 = TextRow(m, 2);
    attribute = m.memory().Read8(pc::Linear(pc::TextMemory) + 1);
    EXPECT_EQ(m.vga().mode(), pc::kModeText);
    EXPECT_TRUE(m.waitingForKey());
  });
  run.hooks.Key(0.3, keys::k2);
  run.hooks.Key(1.5, keys::kSpace);
  EXPECT_EQ(run.Run().status, 0);
  EXPECT_EQ(row0, std::string(intro::TitleLine) + std::string(80 - intro::TitleLine.size(), ' '));
  EXPECT_EQ(row1, std::string(intro::MenuLine) + std::string(80 - intro::MenuLine.size(), ' '));
  EXPECT_EQ(row2, std::string(80, ' '));
  EXPECT_EQ(attribute, 0x07);
}

TEST(IntroFlow, NormalEndIsTextModeAndStatusZeroAndTheKeyStaysQueued) {
  ScriptedRun run;
  run.hooks.Key(0.1, keys::k2);
  run.hooks.Key(1.0, 0x1F);  // 's'
  hosts::IntroResult r = run.Run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(run.machine.vga().mode(), pc::kModeText);
  EXPECT_EQ(run.machine.memory().Read8(pc::kBiosDataArea + pc::kBdaVideoMode), 3);
  ASSERT_FALSE(run.machine.bios().KeyQueueEmpty()) << "the ending key is left for whatever reads next";
  EXPECT_EQ(run.machine.bios().PopKey(), 0x1F73);
}

TEST(IntroFlow, WithoutGraphicsModeTheStatusIsThreeInTextMode) {
  pc::MachineConfig config;
  config.vga = false;
  ScriptedRun run(config);
  run.hooks.Key(0.1, keys::k2);
  hosts::IntroResult r = run.Run();
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(run.machine.vga().mode(), pc::kModeText);
  EXPECT_EQ(run.machine.heap().MaxAvail(), run.machine.heap().MemAvail()) << "the picture buffer was taken";
}

TEST(IntroFlow, HeapTooSmallForThePictureStopsWith203InTextMode) {
  pc::MachineConfig config;
  config.heapBytes = 60 * 1024;
  ScriptedRun run(config);
  run.hooks.Key(0.1, keys::k2);
  hosts::IntroResult r = run.Run();
  EXPECT_EQ(r.status, 203);
  EXPECT_EQ(run.machine.vga().mode(), pc::kModeText);
  EXPECT_EQ(TextRow(run.machine, 1).substr(0, intro::MenuLine.size()), intro::MenuLine);
  EXPECT_EQ(run.hooks.standardError.rfind("Runtime error 203 at ", 0), 0u) << run.hooks.standardError;
}

TEST(IntroFlow, PictureFirstAndLastPixelsAndBlackLampsBeforeTheFirstFrame) {
  ScriptedRun run;
  run.hooks.Key(0.1, keys::k2);
  bool checked = false;
  // The picture is shown at once after the menu key; the frame loop starts
  // after the four start-up pauses (at most about 220 ms).
  run.hooks.AtSeconds(0.11, [&](pc::Machine& m) {
    ASSERT_EQ(m.vga().mode(), pc::kModeGraphics);
    const uint8_t* vga = m.memory().View(pc::Linear(pc::VideoMemory));
    EXPECT_EQ(vga[0], screen::TitlePicture[0] >> 4);
    EXPECT_EQ(vga[63999], screen::TitlePicture[31999] & 0x0F);
    const auto& dac = m.vga().dac();
    for (int c = 12; c <= 16; ++c) {
      EXPECT_EQ(dac[c * 3] + dac[c * 3 + 1] + dac[c * 3 + 2], 0) << "colour " << c;
    }
    EXPECT_EQ(dac[4 * 3], 63);
    EXPECT_EQ(dac[32 * 3], 45);  // the scroller ramp's top
    EXPECT_EQ(dac[17 * 3], 0);
    EXPECT_EQ(m.heap().MaxAvail(), m.heap().MemAvail()) << "PictureBuffer released after the copy";
    checked = true;
  });
  run.hooks.Key(1.0, keys::kSpace);
  EXPECT_EQ(run.Run().status, 0);
  EXPECT_TRUE(checked);
}

TEST(IntroFlow, FrameLoopRunsAtTheRetraceRateAndEndsOnTheNextKeyEvent) {
  ScriptedRun run;
  run.hooks.Key(0.1, keys::k2);
  run.hooks.Key(2.0, keys::kSpace);
  EXPECT_EQ(run.Run().status, 0);
  // The four pauses end at the next interrupts after the menu key (timer
  // ticks and the key's release): the loop starts near 0.21 s and runs to
  // the key at 2.0 s, about 1.79 s at 70.086 frames per second.
  int frames = run.FramesRun();
  EXPECT_GE(frames, 122);
  EXPECT_LE(frames, 130);
}

TEST(IntroFlow, HeldKeyRepeatsDoNotEndTheLoopButItsReleaseDoes) {
  ScriptedRun run;
  // The menu key stays down through the start-up: KeyReference sees its
  // make code, the typematic repeats send the same code, the release ends.
  run.hooks.Key(0.1, keys::k2, /*holdSeconds=*/3.0);
  hosts::IntroResult r = run.Run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(run.machine.keyboard().dataPort(), 0x83);
  int frames = run.FramesRun();
  EXPECT_GT(frames, 190) << "repeats came during the loop and did not end it";
  EXPECT_LT(frames, 200);
}

TEST(IntroFlow, OneFrameIsTheShortestRun) {
  // First find when the intro takes KeyReference, then press a key right
  // after it: the frame in progress still runs.
  pc::Ticks reference = 0;
  {
    ScriptedRun run;
    run.hooks.Key(0.1, keys::k2);
    run.hooks.Key(1.0, keys::kSpace);
    run.Run();
    for (size_t i = 0; i < run.log.size(); ++i) {
      if (run.log[i].port == pc::kInputStatusPort) {
        for (size_t j = i; j-- > 0;) {
          if (run.log[j].port == pc::kKeyboardDataPort && !run.log[j].write) {
            reference = run.log[j].time;
            break;
          }
        }
        break;
      }
    }
  }
  ASSERT_GT(reference, 0u);
  ScriptedRun run;
  run.hooks.Key(0.1, keys::k2);
  run.hooks.At(reference + 5, [](pc::Machine& m) { m.keyboard().Press(keys::kSpace); });
  EXPECT_EQ(run.Run().status, 0);
  EXPECT_EQ(run.FramesRun(), 1);
}

TEST(IntroFlow, TerminationRequestAtTheMenuEndsAtOnceWithStatusZero) {
  ScriptedRun run;
  run.hooks.AtSeconds(0.5, [](pc::Machine& m) { m.RequestTermination(); });
  hosts::IntroResult r = run.Run();
  EXPECT_EQ(r.status, 0);
  EXPECT_LT(run.machine.now(), pc::TicksFromMilliseconds(501));
  EXPECT_EQ(run.machine.vga().mode(), pc::kModeText);
}

// The end asked for at any moment from the menu key through the device's
// set-up (the DSP's reset waits about 47 ms) and the module's toggles: the
// run ends with status 0 and mod stored, never by an exception escaping.
TEST(IntroFlow, TerminationAtEveryMomentAroundTheMenuKeyEndsCleanly) {
  for (int step = 0; step < 130; ++step) {
    ScriptedRun run;
    const std::vector<uint8_t> stored = testing_support::ReadBytes(run.dir() / "mod");
    run.hooks.Key(0.1, keys::k2);
    // A host that looks in at every clock, as a busy window does, asks for
    // the end from then on.
    const pc::Ticks at = pc::TicksFromMilliseconds(100) + pc::TicksFromMicroseconds(500u * static_cast<uint64_t>(step));
    run.hooks.Watch([at](pc::Machine& m) {
      if (m.now() >= at) m.RequestTermination();
      return false;
    });
    hosts::IntroResult r = run.Run();
    EXPECT_EQ(r.status, 0) << "at step " << step << ": " << r.message;
    EXPECT_EQ(testing_support::ReadBytes(run.dir() / "mod"), stored) << "at step " << step;
  }
}

TEST(IntroFlow, RunsAreIdentical) {
  auto once = [] {
    ScriptedRun run;
    run.hooks.Key(0.1, keys::k1);
    run.hooks.Key(1.2, keys::kEnter);
    run.Run();
    return std::make_pair(run.log, run.machine.now());
  };
  EXPECT_EQ(once(), once());
}

}  // namespace
