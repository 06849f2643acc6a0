// The 8253 timer: channel 0's divisor and interrupts, channel 2's modes
// and its gate.
#include <gtest/gtest.h>

#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/platform/machine_fixture.h"

namespace pc {
namespace {

using PitTest = MachineTest;

constexpr uint8_t kTimer0SquareWave = PitControlWord(0, PitAccess::kLowThenHigh, PitMode::kSquareWave);
constexpr uint8_t kTimer0RateGenerator = PitControlWord(0, PitAccess::kLowThenHigh, PitMode::kRateGenerator);
constexpr uint8_t kTimer0OneShot = PitControlWord(0, PitAccess::kLowThenHigh, PitMode::kInterruptOnTerminalCount);
constexpr uint8_t kTimer2SquareWave = PitControlWord(2, PitAccess::kLowThenHigh, PitMode::kSquareWave);
// With low-byte access a single port write completes the count, so one write is enough to start a
// pulse.
constexpr uint8_t kTimer2OneShotLow = PitControlWord(2, PitAccess::kLowByte, PitMode::kInterruptOnTerminalCount);
constexpr uint8_t kGateAndSpeaker = kTimer2GateBit | kSpeakerDataBit;

TEST(PitControlWordTest, EveryWordDecodesToItsFieldsAndBack) {
  for (int word = 0; word < 256; ++word) {
    SCOPED_TRACE(word);
    PitControl c = DecodePitControl(static_cast<uint8_t>(word));
    EXPECT_EQ(c.channel, word >> 6);
    EXPECT_EQ(static_cast<int>(c.access), (word >> 4) & 3);
    int mode = (word >> 1) & 7;
    EXPECT_EQ(static_cast<int>(c.mode), mode > 5 ? mode - 4 : mode) << "modes 6 and 7 are 2 and 3";
    EXPECT_EQ(c.bcd, (word & 1) != 0);
    // Only modes 0 to 5 survive the round trip. 0x3C carries mode 6, which decodes to mode 2 and
    // would encode again as 0x34.
    if (mode <= 5) {
      EXPECT_EQ(PitControlWord(c.channel, c.access, c.mode, c.bcd), word);
    }
  }
  // Literal values pin the bit layout independently of the decoder: 0x36 is 00 11 011 0, for
  // channel 0, low then high, mode 3, binary.
  EXPECT_EQ(kTimer0SquareWave, 0x36);
  EXPECT_EQ(kTimer2SquareWave, 0xB6);
  EXPECT_EQ(kTimer2OneShotLow, 0x90);
  EXPECT_EQ(DecodePitControl(0xC2).channel, kPitReadBack);
}

TEST_F(PitTest, Channel0DivisorSetsTheIrqPeriodAndZeroMeans65536) {
  struct Case {
    uint8_t low, high;
    Ticks period;
  };
  // 0x34 then 0x12 must give 0x1234, which catches swapped bytes.
  for (Case c : {Case{98, 0, 98}, Case{0xFF, 0xFF, 0xFFFF}, Case{0, 0, kPitFullCount}, Case{0x34, 0x12, 0x1234}}) {
    Out8(kPitControlPort, kTimer0SquareWave);
    Out8(kPitChannel0Port, c.low);
    Ticks loaded = machine.now();
    Out8(kPitChannel0Port, c.high);
    // The count starts at the high byte's write, and Out8 has already moved the clock on by one
    // port access, so that cost is taken off again.
    loaded = machine.now() - kPortAccessTicks;
    EXPECT_EQ(machine.pit().NextRisingEdge(0, loaded), loaded + c.period);
    // The search is strictly after the given time: asked at an edge, it returns the following one.
    EXPECT_EQ(machine.pit().NextRisingEdge(0, loaded + c.period), loaded + 2 * c.period);
    EXPECT_EQ(machine.clock().When(EventSlot::kPitChannel0), loaded + c.period);
  }
}

TEST_F(PitTest, Channel0InterruptsOnEveryEdgeOfItsWaveAndOnceInMode0) {
  // Static, because Note is a plain function without captures and can reach only static locals.
  static std::vector<Ticks> s_times;
  struct Routine {
    static void Note() {
      // The time is taken before the port write below, which itself advances the clock.
      s_times.push_back(CurrentMachine().now());
      // Without the end of interrupt the controller keeps the timer's request in service and holds
      // back the later ones.
      Out8(kPicCommandPort, kPicEndOfInterrupt);
    }
  };
  DosSetVector(kTimerVector, RegisterRoutine(Routine::Note));
  struct Case {
    uint8_t control;  // channel 0, low then high, and the mode
    uint16_t count;
    bool periodic;
  };
  for (Case c : {Case{kTimer0SquareWave, 98, true}, Case{kTimer0RateGenerator, 101, true},
                 Case{kTimer0OneShot, 300, false}, Case{kTimer0SquareWave, 7, true}}) {
    SCOPED_TRACE(testing::Message() << "control " << int{c.control} << " count " << c.count);
    Out8(kPitControlPort, c.control);
    Out8(kPitChannel0Port, static_cast<uint8_t>(c.count));
    Out8(kPitChannel0Port, static_cast<uint8_t>(c.count >> 8));
    Ticks loaded = machine.now() - kPortAccessTicks;
    // The list still holds the previous case's times.
    s_times.clear();
    // Stops half a period after the tenth edge, so the eleventh stays out: for count 98 that is
    // 1029 clocks, with the next edge at 1078. The one-shot runs just as long, to show that it
    // does not repeat.
    machine.AdvanceTo(loaded + 10 * Ticks{c.count} + c.count / 2);
    std::vector<Ticks> expected;
    for (Ticks k = 1; k <= (c.periodic ? 10 : 1); ++k) expected.push_back(loaded + k * c.count);
    EXPECT_EQ(s_times, expected);
  }
}

TEST_F(PitTest, Mode3IsASquareWaveHighForTheFirstHalf) {
  Out8(kPitControlPort, kTimer2SquareWave);
  Out8(kPitChannel2Port, 10);
  Out8(kPitChannel2Port, 0);
  Out8(kSystemControlPort, kTimer2GateBit);
  // The wave is measured from where the counter began its run, not from the port writes. OutputAt
  // answers for given times, so the clock need not advance.
  Ticks start = machine.pit().channel(2).runStart;
  for (Ticks t = 0; t < 10; ++t) EXPECT_EQ(machine.pit().OutputAt(2, start + t), t < 5) << t;
  EXPECT_TRUE(machine.pit().OutputAt(2, start + 10));
}

TEST_F(PitTest, Mode0LowByteWritesEachStartANewLowPulse) {
  // As the speaker output uses it: mode 0, low byte only; each write drops
  // the output and it rises after that many clocks.
  Out8(kSystemControlPort, kGateAndSpeaker);
  Out8(kPitControlPort, kTimer2OneShotLow);
  // The counts that the sound tests' speaker writes, (v >> 4) + 3, give for v = 0, 512 and 1020.
  for (int count : {3, 35, 66}) {
    Ticks at = machine.now();
    Out8(kPitChannel2Port, static_cast<uint8_t>(count));
    // From the second count on, the output was high before this write, so a low here shows that
    // the write dropped it.
    EXPECT_FALSE(machine.pit().OutputAt(2, at));
    EXPECT_FALSE(machine.pit().OutputAt(2, at + count - 1));
    EXPECT_TRUE(machine.pit().OutputAt(2, at + count));
    EXPECT_EQ(machine.pit().NextRisingEdge(2, at), at + count);
    // Port 0x61 bit 5 reads timer 2's output.
    machine.AdvanceTo(at + count + 1);
    EXPECT_EQ(In8(kSystemControlPort) & kTimer2OutputBit, kTimer2OutputBit);
  }
}

TEST_F(PitTest, Mode0GateLowPausesTheCount) {
  Out8(kSystemControlPort, kTimer2GateBit);
  Out8(kPitControlPort, kTimer2OneShotLow);
  Ticks at = machine.now();
  Out8(kPitChannel2Port, 100);
  machine.AdvanceTo(at + 40);
  Out8(kSystemControlPort, 0);  // gate off at at+40: 60 left
  Ticks off = at + 40;
  // Far more than the 60 clocks left, so a counter that ignored the gate would have gone high by
  // now.
  machine.AdvanceTo(off + 500);
  EXPECT_FALSE(machine.pit().OutputAt(2, machine.now()));
  Ticks on = machine.now();
  Out8(kSystemControlPort, kTimer2GateBit);
  // The count resumes rather than reloads: a reload would rise at on + 100.
  EXPECT_EQ(machine.pit().NextRisingEdge(2, on), on + 60);
}

}  // namespace
}  // namespace pc
