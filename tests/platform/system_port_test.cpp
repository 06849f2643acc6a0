// System control port B: the bits written and read back, the refresh
// toggle, timer 2's output and gate, and the speaker's notice of a write.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "tests/platform/machine_fixture.h"

namespace pc {
namespace {

using SystemPortTest = MachineTest;

TEST_F(SystemPortTest, KeepsTheLowFourBitsAndReadsTheRestFromTheHardware) {
  // Timer 2 stopped in mode 0 with no count: its output is low.
  Out8(kPitControlPort, PitControlWord(2, PitAccess::kLowByte, PitMode::kInterruptOnTerminalCount));
  constexpr uint8_t kRead = kRefreshToggleBit | kTimer2OutputBit;  // bits 4 and 5
  // 0xF3 and 0xFF set the upper bits too: 0xF3 must come back as 0x03.
  for (uint8_t written : std::initializer_list<uint8_t>{0x00, 0x0C, 0xF3, 0xFF}) {
    Out8(kSystemControlPort, written);
    EXPECT_EQ(machine.systemPort().value(), written & kSystemControlStoredBits) << int{written};
    EXPECT_EQ(In8(kSystemControlPort) & ~kRead, written & kSystemControlStoredBits)
        << "bits 6 and 7 read 0; " << int{written};
  }
}

TEST_F(SystemPortTest, Bit4TogglesWithEachRefreshRequest) {
  // One request every 18 timer clocks, so a polling loop sees it change.
  Out8(kSystemControlPort, 0x00);
  // Rounds up to a multiple of the refresh count strictly after now: with 18, both 36 and 40 give
  // 54.
  Ticks start = machine.now() - machine.now() % kBiosRefreshCount + kBiosRefreshCount;
  std::vector<int> seen;
  // Eight samples half a period apart put two in each refresh interval, so the level must change
  // at every second sample.
  for (Ticks t = start; t < start + 4 * kBiosRefreshCount; t += kBiosRefreshCount / 2) {
    machine.AdvanceTo(t);
    seen.push_back((In8(kSystemControlPort) & kRefreshToggleBit) != 0);
  }
  int first = seen[0];
  EXPECT_EQ(seen, (std::vector<int>{first, first, !first, !first, first, first, !first, !first}));
}

TEST_F(SystemPortTest, Bit5IsTimer2sOutputAndBit0ItsGate) {
  Out8(kPitControlPort, PitControlWord(2, PitAccess::kLowThenHigh, PitMode::kSquareWave));
  Out8(kPitChannel2Port, 100);
  Out8(kPitChannel2Port, 0);
  EXPECT_FALSE(machine.pit().channel(2).gate);
  Out8(kSystemControlPort, kTimer2GateBit);
  EXPECT_TRUE(machine.pit().channel(2).gate);
  Ticks start = machine.pit().channel(2).runStart;
  int highs = 0, lows = 0;
  // A count of 100 gives 50 clocks high and 50 low. Samples at 5, 25, 45 and so on stay at least 5
  // clocks from an edge.
  for (Ticks t = 5; t < 300; t += 20) {
    machine.AdvanceTo(start + t);
    bool high = machine.pit().OutputAt(2, machine.now());
    EXPECT_EQ((In8(kSystemControlPort) & kTimer2OutputBit) != 0, high) << t;
    (high ? highs : lows)++;
  }
  // The 15 samples should split into 9 high and 6 low; the floors rule out an output that is stuck
  // yet agrees with OutputAt.
  EXPECT_GT(highs, 3);
  EXPECT_GT(lows, 3);
  Out8(kSystemControlPort, 0x00);
  EXPECT_FALSE(machine.pit().channel(2).gate);
}

TEST_F(SystemPortTest, TheListenerHearsOfAWriteBeforeItTakesEffect) {
  std::vector<std::pair<Ticks, uint8_t>> heard;
  SystemPort& port = machine.systemPort();
  // The listener reads the port itself, so each entry holds the value in force at the time of the
  // call.
  port.SetChangeListener([&](Ticks now) { heard.push_back({now, port.value()}); });
  Out8(kSystemControlPort, 0x03);
  Out8(kSystemControlPort, 0x01);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].second, 0x00) << "the value before the write";
  EXPECT_EQ(heard[1].second, 0x03);
  EXPECT_EQ(heard[1].first - heard[0].first, kPortAccessTicks);
  // The lambda refers to locals of this test, so it is removed before they go out of scope.
  port.SetChangeListener({});
}

}  // namespace
}  // namespace pc
