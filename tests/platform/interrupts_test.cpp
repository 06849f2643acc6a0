// Vectors, routines at far addresses, the interrupt flag, HLT, and the BIOS
// timer that is installed at start.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "player/mixer/mixer.h"

namespace pc {
namespace {

// A port no device answers at.
constexpr uint16_t kUnmappedPort = 0x0300;

// Timer 0 as the player sets it: a square wave of the player's divisor.
constexpr uint16_t kPlayerDivisor = player::kTimerDivisor;
void StartTimerAsThePlayerDoes() {
  Out8(kPitControlPort, PitControlWord(0, PitAccess::kLowThenHigh, PitMode::kSquareWave));
  Out8(kPitChannel0Port, static_cast<uint8_t>(kPlayerDivisor));
  Out8(kPitChannel0Port, static_cast<uint8_t>(kPlayerDivisor >> 8));
}

int g_calls = 0;
void CountingRoutine() {
  ++g_calls;
  Out8(kPicCommandPort, kPicEndOfInterrupt);
}

struct InterruptTest : ::testing::Test {
  void SetUp() override { g_calls = 0; }
  Machine machine;
  MachineScope scope{machine};
};

TEST_F(InterruptTest, BiosTimerCountsAt18Point2HzFromTheStart) {
  EXPECT_EQ(DosGetVector(kTimerVector), kBiosTimerRoutine);
  machine.AdvanceTo(10 * Ticks{kPitClockHz});
  // 1193181 / 65536 = 18.2065 ticks per second.
  EXPECT_EQ(machine.bios().TimerTicks(), 182u);
}

TEST_F(InterruptTest, VectorsSaveAndRestoreAsFarPointers) {
  FarPtr saved = DosGetVector(kTimerVector);
  FarPtr mine = RegisterRoutine(CountingRoutine);
  EXPECT_EQ(mine.segment, kProgramCodeSegment);
  EXPECT_EQ(RegisterRoutine(CountingRoutine), mine) << "the same routine keeps its address";
  DosSetVector(kTimerVector, mine);
  StartTimerAsThePlayerDoes();
  machine.AdvanceTo(machine.now() + kPitClockHz);
  EXPECT_NEAR(g_calls, kPitClockHz / kPlayerDivisor, 1);  // 12175 per second
  DosSetVector(kTimerVector, saved);
  uint32_t before = machine.bios().TimerTicks();
  g_calls = 0;
  machine.AdvanceTo(machine.now() + kPlayerDivisor * 10);
  EXPECT_EQ(g_calls, 0);
  EXPECT_EQ(machine.bios().TimerTicks(), before + 10);
}

TEST_F(InterruptTest, DisabledInterruptsWaitAndOneRequestIsKept) {
  DosSetVector(kTimerVector, RegisterRoutine(CountingRoutine));
  DisableInterrupts();
  machine.AdvanceTo(machine.now() + 5 * kPitFullCount);
  EXPECT_EQ(g_calls, 0);
  EnableInterrupts();
  EXPECT_EQ(g_calls, 1) << "edge-triggered: five edges while disabled make one request";
}

TEST_F(InterruptTest, HaltSleepsUntilTheNextInterruptAndRefusesWithInterruptsOff) {
  Ticks before = machine.now();
  WaitForInterrupt();
  // Woken by the BIOS timer's first edge; its end of interrupt costs a port access.
  EXPECT_EQ(machine.now(), kPitFullCount + kPortAccessTicks);
  EXPECT_GT(machine.now(), before);
  DisableInterrupts();
  EXPECT_THROW(WaitForInterrupt(), MachineFault);
}

int g_otherCalls = 0;
void OtherRoutine() { ++g_otherCalls; }

TEST_F(InterruptTest, AVectorReachesTheRoutineRegisteredThereLast) {
  // The same address given another routine, and the same place under another
  // far pointer: each delivery runs what is registered there now.
  constexpr uint8_t kVector = 0x60;
  FarPtr at{0x0010, kProgramCodeSegment};
  machine.RegisterRoutineAt(at, CountingRoutine);
  DosSetVector(kVector, at);
  machine.CallInterrupt(kVector);
  machine.RegisterRoutineAt(at, OtherRoutine);
  machine.CallInterrupt(kVector);
  DosSetVector(kVector, FarPtr{0x0000, static_cast<uint16_t>(kProgramCodeSegment + 1)});
  machine.CallInterrupt(kVector);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_otherCalls, 2);
}

TEST_F(InterruptTest, VectorWithoutRoutineIsAMachineFault) {
  DosSetVector(kTimerVector, FarPtr{0x1234, 0x5000});
  EXPECT_THROW(machine.AdvanceTo(70000), MachineFault);
}

void PortReadingRoutine() {
  ++g_calls;
  In8(kUnmappedPort);
  Out8(kPicCommandPort, kPicEndOfInterrupt);
}

// A host with an event every 1000 clocks, each of which it records.
struct EveryThousandClocks : HostHooks {
  Ticks next = 1000;
  std::vector<Ticks> seen;
  Ticks NextEventTime() override { return next; }
  void OnEvent(Ticks now) override {
    seen.push_back(now);
    next = now + 1000;
  }
};

TEST_F(InterruptTest, HaltTimesIsThatManyHalts) {
  // The host's events come at their times too, though the host is not
  // asked between the HLTs.
  struct Run {
    Ticks now;
    int calls;
    std::vector<Ticks> events;
    bool operator==(const Run&) const = default;
  };
  auto run = [](bool inOneCall) {
    EveryThousandClocks host;
    Machine m({}, &host);
    MachineScope bound(m);
    DosSetVector(kTimerVector, RegisterRoutine(PortReadingRoutine));
    StartTimerAsThePlayerDoes();
    g_calls = 0;
    if (inOneCall) {
      m.HaltTimes(0);
      m.HaltTimes(37);
    } else {
      for (int i = 0; i < 37; ++i) WaitForInterrupt();
    }
    return Run{m.now(), g_calls, host.seen};
  };
  Run one = run(true);
  EXPECT_EQ(one, run(false));
  EXPECT_EQ(one.calls, 37);
  EXPECT_GE(one.events.size(), 3u);
}

TEST_F(InterruptTest, RetracePollingLosesNoTimerInterrupt) {
  // The frame loop polls the retrace bit while a routine that reads a port
  // runs 12175 times a second: the poll's jump to the next retrace edge
  // must not be taken inside the routine, with interrupts off.
  DosSetVector(kTimerVector, RegisterRoutine(PortReadingRoutine));
  StartTimerAsThePlayerDoes();
  g_calls = 0;
  Ticks start = machine.now();
  while (machine.now() < start + kPitClockHz) {
    while (!InVerticalRetrace()) {
    }
    while (InVerticalRetrace()) {
    }
  }
  double expected = static_cast<double>(machine.now() - start) / kPlayerDivisor;
  EXPECT_NEAR(g_calls, expected, 2);
}

void SlowRoutine() {
  for (int i = 0; i < 200; ++i) In8(kUnmappedPort);  // 200 port reads: longer than the period of 98 clocks
  Out8(kPicCommandPort, kPicEndOfInterrupt);
}

TEST_F(InterruptTest, RoutineSlowerThanItsPeriodStopsTheMachineInsteadOfHanging) {
  DosSetVector(kTimerVector, RegisterRoutine(SlowRoutine));
  StartTimerAsThePlayerDoes();
  EXPECT_THROW(machine.AdvanceTo(machine.now() + 1000), MachineFault);
}

TEST_F(InterruptTest, UnmappedPortsFloatHighAndAccessesCanBeRecorded) {
  std::vector<PortAccess> log;
  machine.bus().Record(&log);
  Ticks t = machine.now();
  EXPECT_EQ(In8(kUnmappedPort), 0xFF);
  Out8(0x0378, 0x55);
  machine.bus().Record(nullptr);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], (PortAccess{t, kUnmappedPort, 0xFF, false}));
  EXPECT_EQ(log[1], (PortAccess{t + kPortAccessTicks, 0x0378, 0x55, true}));
}

TEST_F(InterruptTest, TerminationAtAKeyWaitEndsAtOnceUnlessHeld) {
  HoldTermination(true);
  machine.RequestTermination();
  machine.ServeTermination(true);  // held: nothing happens
  try {
    HoldTermination(false);
    FAIL() << "released hold should end the program";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.status, 0);
  }
}

// The host's events come at their exact times wherever the machine is:
// inside an interrupt routine between two of its port accesses, after one
// that the host's own event added, and after the host has changed its next
// event between two of the program's platform calls.
TEST(HostEventTest, ComeAtTheirTimesInsideARoutineAndAfterTheHostMovesThem) {
  struct ListHooks : HostHooks {
    std::vector<Ticks> due;  // in order
    std::vector<Ticks> fired;
    Ticks followUp = 0;  // when set, the next event adds one this many clocks later
    Ticks NextEventTime() override { return due.empty() ? kNever : due.front(); }
    void OnEvent(Ticks now) override {
      fired.push_back(now);
      due.erase(due.begin());
      if (followUp) due.insert(due.begin(), now + std::exchange(followUp, 0));
    }
  } hooks;
  static Ticks s_entered = 0;
  static Machine* s_machine = nullptr;
  struct Routine {
    static void ReadTenTimes() {
      s_entered = s_machine->now();
      for (int i = 0; i < 10; ++i) In8(kSystemControlPort);
      Out8(kPicCommandPort, kPicEndOfInterrupt);
    }
  };
  Machine machine(MachineConfig{}, &hooks);
  MachineScope scope(machine);
  s_machine = &machine;
  DosSetVector(kTimerVector, RegisterRoutine(Routine::ReadTenTimes));
  StartTimerAsThePlayerDoes();
  Ticks edge = machine.clock().When(EventSlot::kPitChannel0);
  hooks.due = {edge + 3};
  hooks.followUp = 2;
  machine.AdvanceTo(edge + 50);
  EXPECT_EQ(s_entered, edge);
  EXPECT_EQ(hooks.fired, (std::vector<Ticks>{edge + 3, edge + 5}));

  // The host sets an event itself, then the program reads a port.
  hooks.fired.clear();
  Ticks now = machine.now();
  hooks.due = {now + 1};
  In8(kSystemControlPort);
  EXPECT_EQ(hooks.fired, (std::vector<Ticks>{now + 1}));
}

// A host that paces by frames alone has no events of its own: the request
// it makes in its frame hook is still served.
TEST(TerminationTest, AskedForInTheFrameHookItIsServed) {
  struct FrameHooks : HostHooks {
    Machine* machine = nullptr;
    void OnFrame(Ticks) override { machine->RequestTermination(); }
  } hooks;
  Machine machine(MachineConfig{}, &hooks);
  hooks.machine = &machine;
  MachineScope scope(machine);
  EXPECT_THROW(machine.AdvanceTo(machine.now() + kPitClockHz), ProgramExit);
}

// Port writes that leave the processor's HLT with nothing to end it: the
// timer stopped or masked, an interrupt never acknowledged. However long a
// host lets the machine run, it stops with a fault 10 s of its time into
// such a HLT, its memory (the sound made meanwhile, which a host that takes
// it only between the program's calls never gets) bounded by that.
TEST(HaltForEverTest, StopsWithAFaultWhateverPortWritesStoppedTheInterrupts) {
  // A host's guard: the machine stopped by the host at 60 s means it ran on.
  struct Guard : HostHooks {
    Ticks NextEventTime() override { return 60 * Ticks{kPitClockHz}; }
    void OnEvent(Ticks) override { throw MachineStop{1, "ran on past 60 s"}; }
  };
  struct NoEndOfInterrupt {
    static void Routine() {}
  };
  struct SlowEndOfInterrupt {  // three port accesses: longer than a period of 2 clocks
    static void Routine() {
      In8(kUnmappedPort);
      In8(kUnmappedPort);
      Out8(kPicCommandPort, kPicEndOfInterrupt);
    }
  };
  auto timer0 = [](PitMode mode, uint16_t count) {
    Out8(kPitControlPort, PitControlWord(0, PitAccess::kLowThenHigh, mode));
    Out8(kPitChannel0Port, static_cast<uint8_t>(count));
    Out8(kPitChannel0Port, static_cast<uint8_t>(count >> 8));
  };
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"a routine that never ends its interrupt",
       [&] {
         DosSetVector(kTimerVector, RegisterRoutine(NoEndOfInterrupt::Routine));
         timer0(PitMode::kSquareWave, player::kTimerDivisor);
         for (;;) WaitForInterrupt();
       }},
      {"every interrupt masked",
       [] {
         Out8(kPicMaskPort, 0xFF);
         WaitForInterrupt();
       }},
      {"a key wait with every interrupt masked",
       [] {
         Out8(kPicMaskPort, 0xFF);
         ConsoleReadKey();
       }},
      {"timer 0 given a mode and no count",
       [] {
         Out8(kPitControlPort, PitControlWord(0, PitAccess::kLowThenHigh, PitMode::kSquareWave));
         WaitForInterrupt();
       }},
      {"timer 0 a one-shot that has run out",
       [&] {
         timer0(PitMode::kInterruptOnTerminalCount, 100);
         for (;;) WaitForInterrupt();
       }},
      {"timer 0 at its fastest, masked",
       [&] {
         Out8(kPicMaskPort, IrqMaskBit(kTimerIrq));
         timer0(PitMode::kRateGenerator, 2);
         WaitForInterrupt();
       }},
      {"timer 0 at its fastest, its routine slower than its period",
       [&] {
         DosSetVector(kTimerVector, RegisterRoutine(SlowEndOfInterrupt::Routine));
         timer0(PitMode::kRateGenerator, 2);
         for (;;) WaitForInterrupt();
       }},
  };
  for (const auto& [what, program] : cases) {
    Guard guard;
    Machine machine(MachineConfig{}, &guard);
    MachineScope scope(machine);
    try {
      program();
      ADD_FAILURE() << what << ": the program went on";
    } catch (const MachineFault& fault) {
      EXPECT_LT(machine.now(), 11 * Ticks{kPitClockHz}) << what << ": " << fault.what();
    } catch (const MachineStop& stop) {
      ADD_FAILURE() << what << ": " << stop.reason;
    }
    EXPECT_LT(machine.sound().samplesWaiting(), 11u * kSoundRate) << what;
  }
}

TEST(PortConflictTest, ADacOnAPortOfTheMachinesOwnDevicesIsRefused) {
  struct Case {
    uint16_t dac, lpt;
    const char* named;  // empty: free
  };
  const Case cases[] = {
      {0, 0x1E, "port 0x20 of the interrupt controller (0x20-0x21)"},
      {0, 0x1F, "ports 0x20-0x21 of the interrupt controller"},
      {0, 0x20, "ports 0x20-0x21 of the interrupt controller"},
      {0, 0x3E, "port 0x40 of the timer (0x40-0x43)"},
      {0, 0x40, "ports 0x40-0x42 of the timer"},
      {0, 0x41, "ports 0x41-0x43 of the timer"},
      {0, 0x5F, "port 0x60 of the keyboard controller"},
      {0, 0x62, "port 0x64 of the keyboard controller"},
      {0x61, 0, "port 0x61 of the system control port"},
      {0, 0x3C4, "port 0x3C6 of the VGA's DAC (0x3C6-0x3C9)"},
      {0x3C9, 0, "port 0x3C9 of the VGA's DAC"},
      {0, 0x3D8, "port 0x3DA of the VGA's status register"},
      {0, 0x21E, "port 0x220 of the Sound Blaster (0x220-0x22F)"},
      {0x22A, 0, "port 0x22A of the Sound Blaster"},
      {0, 0xFFFE, "go past the last port"},
      {0x379, 0x378, "is one of the parallel-port DAC's ports 0x378-0x37A"},
      {0, 0x1B, ""},
      {0, 0x44, ""},
      {0, 0x3C1, ""},
      {0, 0x3DB, ""},
      {0x3CA, 0x378, ""},
      {0x230, 0x21B, ""},
  };
  for (const Case& c : cases) {
    MachineConfig config;
    config.dacPort = c.dac;
    config.parallelDacBase = c.lpt;
    std::string conflict = PortConflict(config);
    std::string what = "dac " + std::to_string(c.dac) + ", lpt " + std::to_string(c.lpt);
    if (*c.named == '\0') {
      EXPECT_EQ(conflict, "") << what;
      Machine machine(config);
      if (c.lpt) {
        EXPECT_EQ(machine.bus().DeviceAt(c.lpt), &machine.parallelDac()) << what;
      }
      if (c.dac) {
        EXPECT_EQ(machine.bus().DeviceAt(c.dac), &machine.byteDac()) << what;
      }
      continue;
    }
    EXPECT_NE(conflict.find(c.named), std::string::npos) << what << ": " << conflict;
    EXPECT_THROW(Machine{config}, std::invalid_argument) << what;
  }
}

}  // namespace
}  // namespace pc
