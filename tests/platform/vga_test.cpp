// The VGA card: its DAC, the mode set and the vertical retrace.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/platform/machine_fixture.h"

namespace pc {
namespace {

using VgaTest = MachineTest;

TEST_F(VgaTest, DacTakesSixBitEntriesAndAdvancesAfterBlue) {
  SetVideoMode(kModeGraphics);
  Out8(kDacWriteIndexPort, 12);
  // Index 12 starts at byte 36. The six writes fill entries 12 and 13 without a new index, and
  // 0x41 & 0x3F leaves 1.
  for (int v : {63, 0x41, 7, 1, 2, 3}) Out8(kDacDataPort, static_cast<uint8_t>(v));
  const auto& dac = machine.vga().dac();
  EXPECT_EQ(dac[36], 63);
  EXPECT_EQ(dac[37], 0x01) << "only the low 6 bits are kept";
  EXPECT_EQ(dac[38], 7);
  EXPECT_EQ(dac[39], 1);
  EXPECT_EQ(dac[41], 3);
  Out8(kDacReadIndexPort, 12);
  EXPECT_EQ(In8(kDacDataPort), 63);
  SetDacEntry(255, 10, 20, 30);
  EXPECT_EQ(dac[765], 10);
  EXPECT_EQ(dac[767], 30);
}

TEST_F(VgaTest, ModeSetClearsMemoryAndLoadsTheDefaultPalette) {
  // The non-zero fill makes the later zero check prove that the mode set cleared memory.
  FillMemory(VideoMemory, 9, kFrameBufferBytes);
  SetVideoMode(kModeGraphics);
  EXPECT_EQ(GetVideoMode(), kModeGraphics);
  EXPECT_EQ(PeekByte(Offset(VideoMemory, kFrameBufferBytes - 1)), 0);
  const auto& dac = machine.vga().dac();
  EXPECT_EQ(dac[0] + dac[1] + dac[2], 0) << "colour 0 is black after the mode set";
  EXPECT_EQ(dac[15 * 3], 63);
  EXPECT_EQ(dac[31 * 3], 63);  // the grey ramp ends in white
  SetVideoMode(kModeText);
  EXPECT_EQ(GetVideoMode(), kModeText);
  // A blank text cell: character 0x20 in the low byte, attribute 7 in the high byte.
  EXPECT_EQ(PeekWord(TextMemory), 0x0720);
}

TEST(VgaNoGraphics, ModeThirteenIsRefusedOnATextOnlyAdapter) {
  MachineConfig config;
  config.vga = false;
  Machine machine(config);
  MachineScope scope(machine);
  SetVideoMode(kModeGraphics);
  EXPECT_EQ(GetVideoMode(), kModeText);
}

TEST_F(VgaTest, RetraceComesAt70Point086HzAndLastsTwoLines) {
  // Run the retrace edges the way a polling loop sees them.
  auto waitFor = [](bool state) {
    // The body is empty, so the poll itself has to move the machine's clock on. A state that
    // already holds returns at once, so only alternating waits catch edges.
    while (InVerticalRetrace() != state) {
    }
  };
  waitFor(true);
  Ticks first = machine.now();
  waitFor(false);
  Ticks width = machine.now() - first;
  const int frames = 701;
  for (int i = 0; i < frames; ++i) {
    waitFor(true);
    waitFor(false);
  }
  waitFor(true);
  // The loop sees 701 retrace starts after the first and this wait one more, so last - first spans
  // 702 periods. Polling delay at the two ends is divided by 702, which allows the 0.01 tolerance.
  Ticks last = machine.now();
  // 800 x 449 dots at 25.175 MHz: 17024.6 timer clocks per frame.
  double period = static_cast<double>(last - first) / (frames + 1);
  constexpr double kClockPerDot = static_cast<double>(kPitClockHz) / kDotClockHz;
  EXPECT_NEAR(period, kClockPerDot * kDotsPerFrame, 0.01);
  // One width is measured without averaging, hence the wider tolerance: 1600 dots are about 75.8
  // clocks.
  EXPECT_NEAR(static_cast<double>(width), kClockPerDot * kSyncLines * kDotsPerLine, 2.0);  // about 64 us
  EXPECT_EQ(machine.vga().NextRetraceStart(0), TimeOfDot(kSyncFirstLine * kDotsPerLine));
}

}  // namespace
}  // namespace pc
