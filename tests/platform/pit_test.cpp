// The 8253 timer: channel 0's divisor and interrupts, channel 2's modes
// and its gate.
#include <gtest/gtest.h>

#include <vector>

#include "platform/machine.h"
#include "tests/platform/machine_fixture.h"

namespace pc {
namespace {

using PitTest = MachineTest;

TEST_F(PitTest, Channel0DivisorSetsTheIrqPeriodAndZeroMeans65536) {
  struct Case {
    uint8_t low, high;
    Ticks period;
  };
  for (Case c : {Case{98, 0, 98}, Case{0xFF, 0xFF, 0xFFFF}, Case{0, 0, 65536}, Case{0x34, 0x12, 0x1234}}) {
    Out8(kPitControlPort, 0x36);  // channel 0, low then high, mode 3
    Out8(kPitChannel0Port, c.low);
    Ticks loaded = machine.now();
    Out8(kPitChannel0Port, c.high);
    loaded = machine.now() - kPortAccessTicks;
    EXPECT_EQ(machine.pit().NextRisingEdge(0, loaded), loaded + c.period);
    EXPECT_EQ(machine.pit().NextRisingEdge(0, loaded + c.period), loaded + 2 * c.period);
    EXPECT_EQ(machine.clock().When(EventSlot::kPitChannel0), loaded + c.period);
  }
}

TEST_F(PitTest, Channel0InterruptsOnEveryEdgeOfItsWaveAndOnceInMode0) {
  static std::vector<Ticks> s_times;
  struct Routine {
    static void Note() {
      s_times.push_back(CurrentMachine().now());
      Out8(kPicCommandPort, kPicEndOfInterrupt);
    }
  };
  DosSetVector(0x08, RegisterRoutine(Routine::Note));
  struct Case {
    uint8_t control;  // channel 0, low then high, and the mode
    uint16_t count;
    bool periodic;
  };
  for (Case c : {Case{0x36, 98, true}, Case{0x34, 101, true}, Case{0x30, 300, false}, Case{0x36, 7, true}}) {
    SCOPED_TRACE(testing::Message() << "control " << int{c.control} << " count " << c.count);
    Out8(kPitControlPort, c.control);
    Out8(kPitChannel0Port, static_cast<uint8_t>(c.count));
    Out8(kPitChannel0Port, static_cast<uint8_t>(c.count >> 8));
    Ticks loaded = machine.now() - kPortAccessTicks;
    s_times.clear();
    machine.AdvanceTo(loaded + 10 * Ticks{c.count} + c.count / 2);
    std::vector<Ticks> expected;
    for (Ticks k = 1; k <= (c.periodic ? 10 : 1); ++k) expected.push_back(loaded + k * c.count);
    EXPECT_EQ(s_times, expected);
  }
}

TEST_F(PitTest, Mode3IsASquareWaveHighForTheFirstHalf) {
  Out8(kPitControlPort, 0xB6);  // channel 2, low then high, mode 3
  Out8(kPitChannel2Port, 10);
  Out8(kPitChannel2Port, 0);
  Out8(kSystemControlPort, 0x01);  // gate on
  Ticks start = machine.pit().channel(2).runStart;
  for (Ticks t = 0; t < 10; ++t) EXPECT_EQ(machine.pit().OutputAt(2, start + t), t < 5) << t;
  EXPECT_TRUE(machine.pit().OutputAt(2, start + 10));
}

TEST_F(PitTest, Mode0LowByteWritesEachStartANewLowPulse) {
  // As the speaker output uses it: mode 0, low byte only; each write drops
  // the output and it rises after that many clocks.
  Out8(kSystemControlPort, 0x03);
  Out8(kPitControlPort, 0x90);
  for (int count : {3, 35, 66}) {
    Ticks at = machine.now();
    Out8(kPitChannel2Port, static_cast<uint8_t>(count));
    EXPECT_FALSE(machine.pit().OutputAt(2, at));
    EXPECT_FALSE(machine.pit().OutputAt(2, at + count - 1));
    EXPECT_TRUE(machine.pit().OutputAt(2, at + count));
    EXPECT_EQ(machine.pit().NextRisingEdge(2, at), at + count);
    // Port 0x61 bit 5 reads timer 2's output.
    machine.AdvanceTo(at + count + 1);
    EXPECT_EQ(In8(kSystemControlPort) & 0x20, 0x20);
  }
}

TEST_F(PitTest, Mode0GateLowPausesTheCount) {
  Out8(kSystemControlPort, 0x01);
  Out8(kPitControlPort, 0x90);
  Ticks at = machine.now();
  Out8(kPitChannel2Port, 100);
  machine.AdvanceTo(at + 40);
  Out8(kSystemControlPort, 0x00);  // gate off at at+40: 60 left
  Ticks off = at + 40;
  machine.AdvanceTo(off + 500);
  EXPECT_FALSE(machine.pit().OutputAt(2, machine.now()));
  Ticks on = machine.now();
  Out8(kSystemControlPort, 0x01);
  EXPECT_EQ(machine.pit().NextRisingEdge(2, on), on + 60);
}

}  // namespace
}  // namespace pc
