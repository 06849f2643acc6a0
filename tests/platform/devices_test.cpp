// The device models on the port bus: timer, interrupt controller, system
// port, VGA DAC and status register, keyboard controller.
#include <gtest/gtest.h>

#include <vector>

#include "platform/machine.h"

namespace pc {
namespace {

struct MachineTest : ::testing::Test {
  Machine machine;
  MachineScope scope{machine};
};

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

using PicTest = MachineTest;

TEST_F(PicTest, MaskedIrqWaitsInTheRequestRegisterAndEndOfInterruptReleasesTheNext) {
  Pic& pic = machine.pic();
  DisableInterrupts();  // look at the controller without the processor taking the requests
  Out8(kPicMaskPort, 0xFF);
  EXPECT_EQ(In8(kPicMaskPort), 0xFF);
  pic.RaiseIrq(1);
  EXPECT_EQ(pic.Pending(), -1);
  Out8(kPicMaskPort, 0xFD);  // keyboard open
  EXPECT_EQ(pic.Pending(), 1);
  pic.RaiseIrq(0);  // masked: stays requested
  pic.Acknowledge(1);
  EXPECT_EQ(pic.inService(), 0x02);
  Out8(kPicMaskPort, 0xFC);
  EXPECT_EQ(pic.Pending(), 0) << "a higher priority line gets through while IRQ 1 is in service";
  pic.Acknowledge(0);
  pic.RaiseIrq(1);
  EXPECT_EQ(pic.Pending(), -1);
  Out8(kPicCommandPort, kPicEndOfInterrupt);  // ends IRQ 0, the highest in service
  EXPECT_EQ(pic.inService(), 0x02);
  Out8(kPicCommandPort, kPicEndOfInterrupt);
  EXPECT_EQ(pic.inService(), 0x00);
}

TEST_F(PicTest, PriorityDecidesWhatIsDeliveredAndEachEndOfInterruptEndsTheHighest) {
  // Pending(): the lowest unmasked request, unless it or a line of higher
  // priority (a lower number) is in service.
  struct Case {
    uint8_t requests, mask, inService;
    int pending;
  };
  const Case cases[] = {
      {0x00, 0x00, 0x00, -1}, {0x01, 0x00, 0x00, 0}, {0x01, 0x01, 0x00, -1}, {0x03, 0x01, 0x00, 1},
      {0x06, 0x00, 0x01, -1}, {0x05, 0x00, 0x02, 0}, {0x04, 0x00, 0x04, -1}, {0x84, 0x04, 0x00, 7},
      {0x80, 0x00, 0x40, -1}, {0x40, 0x00, 0x80, 6},
  };
  Pic& pic = machine.pic();
  DisableInterrupts();  // look at the controller without the processor taking the requests
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "requests " << int{c.requests} << " mask " << int{c.mask} << " in service "
                                    << int{c.inService});
    Out8(kPicMaskPort, 0x00);
    // Clear what is in service and requested, then raise and take the case's lines.
    while (pic.inService()) Out8(kPicCommandPort, kPicEndOfInterrupt);
    for (int irq = 0; irq < 8; ++irq) {
      if (pic.requests() & (1u << irq)) pic.Acknowledge(irq);
    }
    while (pic.inService()) Out8(kPicCommandPort, kPicEndOfInterrupt);
    for (int irq = 0; irq < 8; ++irq) {
      if (c.inService & (1u << irq)) {
        pic.RaiseIrq(irq);
        pic.Acknowledge(irq);
      }
      if (c.requests & (1u << irq)) pic.RaiseIrq(irq);
    }
    Out8(kPicMaskPort, c.mask);
    EXPECT_EQ(pic.inService(), c.inService);
    EXPECT_EQ(pic.Pending(), c.pending);
  }
  // Non-specific ends go from the highest priority in service down; an
  // OCW3 whose bits also look like one (0x28: read-register select) ends
  // nothing, and a specific end (0x60 + n) ends line n.
  while (pic.inService()) Out8(kPicCommandPort, kPicEndOfInterrupt);
  for (int irq : {1, 3, 6}) {
    pic.RaiseIrq(irq);
    pic.Acknowledge(irq);
  }
  Out8(kPicCommandPort, 0x2B);  // OCW3: reads of 0x20 give the in-service register
  EXPECT_EQ(pic.inService(), 0x4A);
  EXPECT_EQ(In8(kPicCommandPort), 0x4A);
  Out8(kPicCommandPort, kPicEndOfInterrupt);
  EXPECT_EQ(pic.inService(), 0x48);
  Out8(kPicCommandPort, 0x66);
  EXPECT_EQ(pic.inService(), 0x08);
  Out8(kPicCommandPort, kPicEndOfInterrupt);
  EXPECT_EQ(pic.inService(), 0x00);
}

using VgaTest = MachineTest;

TEST_F(VgaTest, DacTakesSixBitEntriesAndAdvancesAfterBlue) {
  SetVideoMode(0x13);
  Out8(kDacWriteIndexPort, 12);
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
  FillMemory(VideoMemory, 9, 64000);
  SetVideoMode(0x13);
  EXPECT_EQ(GetVideoMode(), 0x13);
  EXPECT_EQ(PeekByte(Offset(VideoMemory, 63999)), 0);
  const auto& dac = machine.vga().dac();
  EXPECT_EQ(dac[0] + dac[1] + dac[2], 0) << "colour 0 is black after the mode set";
  EXPECT_EQ(dac[15 * 3], 63);
  EXPECT_EQ(dac[31 * 3], 63);  // the grey ramp ends in white
  SetVideoMode(0x03);
  EXPECT_EQ(GetVideoMode(), 0x03);
  EXPECT_EQ(PeekWord(TextMemory), 0x0720);
}

TEST(VgaNoGraphics, ModeThirteenIsRefusedOnATextOnlyAdapter) {
  MachineConfig config;
  config.vga = false;
  Machine machine(config);
  MachineScope scope(machine);
  SetVideoMode(0x13);
  EXPECT_EQ(GetVideoMode(), 0x03);
}

TEST_F(VgaTest, RetraceComesAt70Point086HzAndLastsTwoLines) {
  // Run the retrace edges the way a polling loop sees them.
  auto waitFor = [](bool state) {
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
  Ticks last = machine.now();
  // 800 x 449 dots at 25.175 MHz: 17024.6 timer clocks per frame.
  double period = static_cast<double>(last - first) / (frames + 1);
  EXPECT_NEAR(period, 1193181.0 * 800 * 449 / 25175000, 0.01);
  EXPECT_NEAR(static_cast<double>(width), 1193181.0 * 1600 / 25175000, 2.0);  // about 64 us
  EXPECT_EQ(machine.vga().NextRetraceStart(0), TimeOfDot(412 * 800));
}

using KeyboardTest = MachineTest;

TEST_F(KeyboardTest, PortHoldsTheLastByteAndTheBiosQueuesTheCharacter) {
  machine.keyboard().Press(keys::k2);
  machine.AdvanceTo(machine.now() + TicksFromMilliseconds(5));
  EXPECT_EQ(ReadKeyboardPort(), 0x03);
  machine.keyboard().Release(keys::k2);
  machine.AdvanceTo(machine.now() + TicksFromMilliseconds(5));
  EXPECT_EQ(ReadKeyboardPort(), 0x83);
  EXPECT_EQ(ReadKeyboardPort(), 0x83) << "reading the port takes nothing away";
  EXPECT_FALSE(machine.bios().KeyQueueEmpty());
  EXPECT_EQ(machine.bios().PopKey(), 0x0332);  // scan 03, '2'
  EXPECT_TRUE(machine.bios().KeyQueueEmpty());
}

TEST_F(KeyboardTest, ExtendedKeysArePrefixedAndTypematicRepeatsTheMakeCode) {
  std::vector<PortAccess> log;
  machine.keyboard().Press(keys::kLeft);
  machine.bus().Record(&log);
  Ticks pressed = machine.now();
  machine.AdvanceTo(pressed + TicksFromMilliseconds(800));
  machine.bus().Record(nullptr);
  std::vector<std::pair<Ticks, uint8_t>> reads;
  for (const PortAccess& a : log) {
    if (!a.write && a.port == kKeyboardDataPort) reads.push_back({a.time - pressed, a.value});
  }
  // E0 4B at once, then after 500 ms a repeat every 91.7 ms: 500, 592, 683, 775.
  ASSERT_EQ(reads.size(), 10u);
  EXPECT_EQ(reads[0].second, 0xE0);
  EXPECT_EQ(reads[1].second, 0x4B);
  EXPECT_NEAR(static_cast<double>(reads[2].first), 0.5 * kPitClockHz, 10);
  for (size_t i = 2; i < reads.size(); i += 2) {
    EXPECT_EQ(reads[i].second, 0xE0);
    EXPECT_EQ(reads[i + 1].second, 0x4B);
  }
  // Cursor keys have no character: the queue holds scan code 4B, char 0.
  EXPECT_EQ(machine.bios().PopKey(), 0x4B00);
}

TEST_F(KeyboardTest, BiosTranslatesWithShiftState) {
  EXPECT_EQ(Bios::Translate(0x1E, false, 0), 'a');
  EXPECT_EQ(Bios::Translate(0x1E, false, 0x02), 'A');
  EXPECT_EQ(Bios::Translate(0x1E, false, 0x40), 'A');       // caps lock
  EXPECT_EQ(Bios::Translate(0x1E, false, 0x42), 'a');       // caps lock and shift
  EXPECT_EQ(Bios::Translate(0x02, false, 0x02), '!');
  EXPECT_EQ(Bios::Translate(keys::kF1, false, 0), 0);
  EXPECT_EQ(Bios::Translate(keys::kEscape, false, 0), 0x1B);
  EXPECT_EQ(Bios::Translate(0x2E, false, 0x04), 3);         // Ctrl+C
}

}  // namespace
}  // namespace pc
