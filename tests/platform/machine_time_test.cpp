// Time as the machine hands it out: the clock's slots in the order they
// fire; the jump a polling loop on the VGA's status register takes to the
// next retrace edge, which only the machine decides, and only for the
// program's main line; the sound's render when its time has come.
#include <gtest/gtest.h>

#include <vector>

#include "platform/machine.h"
#include "platform/sound/blip.h"
#include "player/mixer/mixer.h"

namespace pc {
namespace {

bool InRetrace(const Vga& vga, Ticks t) { return (vga.StatusAt(t) & kStatusVerticalRetrace) != 0; }

// The first clock after t at which the retrace bit differs from its value at
// t, found clock by clock: where a loop that spins on it would first see it.
Ticks RetraceEdgeBySteps(const Vga& vga, Ticks t) {
  Ticks u = t + 1;
  while (InRetrace(vga, u) == InRetrace(vga, t)) ++u;
  return u;
}

Ticks AtDot(uint64_t frame, uint64_t dot) { return TimeOfDot(frame * kDotsPerFrame + dot); }

TEST(PollingJumpTest, ALoopOnTheRetraceBitSeesTheEdgeAtItsClockInAFewReads) {
  Machine machine;
  MachineScope scope(machine);
  DisableInterrupts();  // the BIOS timer's routine would add its own time
  std::vector<PortAccess> log;
  machine.bus().Record(&log);
  constexpr uint64_t kSyncStart = uint64_t{kSyncFirstLine} * kDotsPerLine;
  constexpr uint64_t kSyncEnd = kSyncStart + uint64_t{kSyncLines} * kDotsPerLine;
  struct Case {
    uint64_t frame, dot;  // where the loop starts
    bool waitFor;         // the retrace bit it waits for
  };
  for (Case c : {Case{0, 0, true}, Case{1, kSyncStart - 3, true}, Case{2, kSyncStart + 5, false},
                 Case{3, kSyncEnd, true}, Case{1000, 200 * kDotsPerLine + 700, true}}) {
    Ticks start = AtDot(c.frame, c.dot);
    machine.AdvanceTo(start);
    PeekByte(FarPtr{0, 0});  // no read of the previous case runs on into this one
    log.clear();
    while (InVerticalRetrace() != c.waitFor) {
    }
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().time, RetraceEdgeBySteps(machine.vga(), start)) << "frame " << c.frame << " dot " << c.dot;
    EXPECT_LE(log.size(), 3u) << "the second read jumps to the edge";
  }
}

TEST(PollingJumpTest, OnlyAReadThatRepeatsThePreviousCallsReadJumps) {
  struct Case {
    const char* what;
    Ticks start;
    bool callBetween;  // another platform call between the two reads
    bool jumps;
  };
  Ticks displayEdge = AtDot(3, kVisibleDots);  // bit 0 comes on at the end of line 0's picture
  Ticks retraceEdge = AtDot(2, uint64_t{kSyncFirstLine} * kDotsPerLine);
  for (Case c : {Case{"two reads in a row", AtDot(1, 0), false, true},
                 Case{"a platform call between", AtDot(1, 0), true, false},
                 Case{"the reads straddle a retrace edge", retraceEdge - 1, false, false},
                 Case{"the reads straddle a line's display edge", displayEdge - 1, false, false}}) {
    Machine machine;
    MachineScope scope(machine);
    DisableInterrupts();
    machine.AdvanceTo(c.start);
    InVerticalRetrace();
    EXPECT_EQ(machine.now(), c.start + kPortAccessTicks) << c.what << ": a single read";
    if (c.callBetween) PeekByte(FarPtr{0, 0});
    InVerticalRetrace();
    Ticks second = c.start + kPortAccessTicks;
    Ticks expected = c.jumps ? RetraceEdgeBySteps(machine.vga(), second) : second + kPortAccessTicks;
    EXPECT_EQ(machine.now(), expected) << c.what;
  }
}

// The timer's routine polls the status register too, its first read the
// first platform call after one of the main line's reads (the routine runs
// inside that read's jump): neither that jump nor one of the routine's own
// is taken inside it, and the main line still jumps from edge to edge.
TEST(PollingJumpTest, AnInterruptRoutinesReadsOfTheStatusNeverJump) {
  static Machine* s_machine = nullptr;
  static std::vector<Ticks> s_lengths;
  struct Routine {
    static void ReadStatusTwice() {
      Ticks entered = s_machine->now();
      InVerticalRetrace();
      InVerticalRetrace();
      Out8(kPicCommandPort, kPicEndOfInterrupt);
      s_lengths.push_back(s_machine->now() - entered);
    }
  };
  Machine machine;
  MachineScope scope(machine);
  s_machine = &machine;
  s_lengths.clear();
  DosSetVector(kTimerVector, RegisterRoutine(Routine::ReadStatusTwice));
  Out8(kPitControlPort, player::kTimer0SquareWave);
  Out8(kPitChannel0Port, static_cast<uint8_t>(player::kTimerDivisor));
  Out8(kPitChannel0Port, static_cast<uint8_t>(player::kTimerDivisor >> 8));
  std::vector<PortAccess> log;
  machine.bus().Record(&log);
  Ticks start = machine.now();
  Ticks deadline = start + kPitClockHz;  // ten frames take a seventh of that
  const int frames = 10;
  for (int i = 0; i < frames; ++i) {
    while (!InVerticalRetrace() && machine.now() < deadline) {
    }
    while (InVerticalRetrace() && machine.now() < deadline) {
    }
  }
  machine.bus().Record(nullptr);
  Ticks elapsed = machine.now() - start;
  EXPECT_NEAR(static_cast<double>(s_lengths.size()), static_cast<double>(elapsed) / player::kTimerDivisor, 2);
  for (Ticks length : s_lengths) ASSERT_EQ(length, 3 * kPortAccessTicks) << "two reads and the end of interrupt";
  size_t mainLineReads = log.size() - 3 * s_lengths.size();
  EXPECT_LE(mainLineReads, 2u * frames * 4) << "a few reads for each edge";
}

// The timer's slot is compared with the earliest of the others, which the
// clock keeps aside: every order of schedules gives the earliest slot, the
// first in slot order on a tie.
TEST(ClockTest, TheEarliestSlotComesNextAndATieGoesToTheFirstSlot) {
  struct Schedule {
    EventSlot slot;
    Ticks at;
  };
  struct Case {
    std::vector<Schedule> schedules;
    Ticks next;
    EventSlot slot;
  };
  using enum EventSlot;
  const Case cases[] = {
      {{}, kNever, kCount},
      {{{kPitChannel0, 100}}, 100, kPitChannel0},
      {{{kPitChannel0, 100}, {kKeyboard, 50}}, 50, kKeyboard},
      {{{kHost, 100}, {kPitChannel0, 100}}, 100, kPitChannel0},
      {{{kRetrace, 70}, {kKeyboard, 70}, {kPitChannel0, 90}}, 70, kKeyboard},
      {{{kSound, 60}, {kPitChannel0, 50}, {kPitChannel0, 80}}, 60, kSound},
      {{{kTypematic, 40}, {kPitChannel0, 50}, {kTypematic, kNever}}, 50, kPitChannel0},
      {{{kPitChannel0, 50}, {kHost, 30}, {kPitChannel0, kNever}, {kHost, kNever}}, kNever, kCount},
      {{{kPitChannel0, 50}, {kRetrace, 80}, {kPitChannel0, kNever}}, 80, kRetrace},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Clock clock;
    for (Schedule s : cases[i].schedules) clock.Schedule(s.slot, s.at);
    EventSlot slot = kPitChannel0;
    EXPECT_EQ(clock.NextTime(&slot), cases[i].next) << "case " << i;
    EXPECT_EQ(slot, cases[i].slot) << "case " << i;
  }
}

// A host that never takes the sound, and a program that touches no sound
// device, still have what is due rendered as time goes by, so that the
// band-limited buffers stay short.
TEST(SoundRenderTest, WhatIsDueIsRenderedWithNoHostAndNoDeviceAccess) {
  Machine machine;
  MachineScope scope(machine);
  // The BIOS's own timer wakes HLT 18.2 times a second, for two seconds.
  for (int i = 0; i < 37; ++i) WaitForInterrupt();
  uint64_t due = SamplesBefore(machine.now() - Sound::kRenderDueTicks);
  EXPECT_GE(machine.sound().samplesProduced(), due);
  EXPECT_LE(machine.sound().samplesProduced(), SamplesBefore(machine.now()));
  EXPECT_EQ(machine.sound().samplesWaiting(), machine.sound().samplesProduced()) << "none taken: all still there";
}

}  // namespace
}  // namespace pc
