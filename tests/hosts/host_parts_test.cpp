// The parts hosts are made of, on a machine with no program: the key
// script's items, the order in which ComposedHooks calls its parts, and
// the virtual pacer's taking of the sound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/common/host_parts.h"
#include "hosts/common/scripted_keys.h"
#include "hosts/common/sound_feed.h"
#include "hosts/common/virtual_pacer.h"
#include "platform/machine.h"

namespace {

using hosts::KeyEvent;

constexpr pc::KeyCode kShift = 0x2A, kA = 0x1E, kSpace = 0x39, kEsc = 0x01;
// Machine time is counted in ticks of the PIT's clock, so this many ticks make one second.
constexpr pc::Ticks kSecond = pc::kPitClockHz;
// How long a key stays down when its item has neither a plus nor a minus at the end.
const pc::Ticks kHold = pc::TicksFromMilliseconds(100);

// A plain item becomes a press and, kHold later, a release; a trailing plus gives the press alone
// and a trailing minus the release alone. Key names are read in either case, but a single capital
// letter also brings Shift. Events keep the order of the list and are not sorted by time: in the
// last row the press at 2 s stays ahead of the release at 1 s.
TEST(KeyScript, ItemsBecomePressesAndReleasesInOrder) {
  struct Case {
    const char* list;
    std::vector<KeyEvent> events;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"1:space", {{kSecond, true, kSpace}, {kSecond + kHold, false, kSpace}}},
      {"0:A",  // a capital holds Shift around the key
       {{0, true, kShift}, {0, true, kA}, {kHold, false, kA}, {kHold, false, kShift}}},
      {"2:esc+,1:ESC-", {{2 * kSecond, true, kEsc}, {kSecond, false, kEsc}}},
  };
  for (const Case& c : cases) {
    std::vector<KeyEvent> events;
    std::string error;
    ASSERT_TRUE(hosts::ParseKeyScript(c.list, &events, &error)) << c.list << ": " << error;
    // Stops the test on a wrong count, as the loop below indexes both lists by the same number.
    ASSERT_EQ(events.size(), c.events.size()) << c.list;
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].time, c.events[i].time) << c.list << " #" << i;
      EXPECT_EQ(events[i].press, c.events[i].press) << c.list << " #" << i;
      EXPECT_EQ(events[i].key, c.events[i].key) << c.list << " #" << i;
    }
  }
}

TEST(KeyScript, BadItemsAreRefusedWithTheirText) {
  // Among these are a missing time, a negative one, an unknown key and an empty item after a last
  // comma. Hexadecimal is refused too, although strtod would read it.
  for (const char* list : {"space", "x:space", "-1:space", "1:nokey", "1:space,", "0x10:a", "1e7:a"}) {
    std::vector<KeyEvent> events;
    std::string error;
    EXPECT_FALSE(hosts::ParseKeyScript(list, &events, &error)) << list;
    EXPECT_FALSE(error.empty()) << list;
  }
}

// A part that notes when it ran, for the order of the calls.
struct Noted : hosts::TimedPart, hosts::InputSource, hosts::DisplaySink {
  Noted(std::string partName, std::vector<std::string>* calls, pc::Ticks due = pc::kNever)
      : name(std::move(partName)), log(calls), at(due) {}
  pc::Ticks NextTime() const override { return at; }
  void RunDue(pc::Machine&, pc::Ticks now) override {
    log->push_back(name + "@" + std::to_string(now));
    // A part runs once: with its time moved to kNever it is not due again at the same tick.
    at = pc::kNever;
  }
  void GiveInput(pc::Machine&, pc::Ticks) override { log->push_back(name + " input"); }
  void TakeFrame(pc::Machine&, pc::Ticks) override { log->push_back(name + " frame"); }
  std::string name;
  std::vector<std::string>* log;
  pc::Ticks at;
};

// A sound sink that counts what it gets, and fails when told to.
struct CountingSink : hosts::SoundSink {
  void TakeSound(const int16_t*, size_t count) override {
    samples += count;
    ++takes;
  }
  // Zero means that it never fails. Otherwise the failure shows from that take on, counted from 1,
  // and stays.
  std::string failure() const override { return failAfter && takes >= failAfter ? "disk full" : ""; }
  uint64_t samples = 0;
  int takes = 0;
  int failAfter = 0;
};

// The members are built in the order they are declared, and each is handed to a later one: the
// feed to the pacer, the pacer to the hooks, the hooks to the machine, the machine to its scope.
// Keep that order when adding to them. Destruction runs backwards, so the machine goes before the
// hooks it points to. The 74 is the status the pacer stops the machine with when a sink fails.
struct Rig {
  Rig() : pacer(feed, 74), hooks(pacer), machine(pc::MachineConfig{}, &hooks), scope(machine) {
    feed.AddSink(sink);
  }
  CountingSink sink;
  hosts::SoundFeed feed;
  hosts::VirtualPacer pacer;
  hosts::ComposedHooks hooks;
  pc::Machine machine;
  pc::MachineScope scope;
};

TEST(ShotList, TimesAndTheEndInTheOrderGivenAndBadItemsRefused) {
  std::vector<hosts::ShotTime> shots;
  std::string error;
  ASSERT_TRUE(hosts::ParseShotList("2.5,end,0.2", &shots, &error)) << error;
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_EQ(shots[0].time, hosts::TicksFromSeconds(2.5));
  EXPECT_EQ(shots[0].milliseconds, 2500);
  // The end has no time of its own, so it is stored as kNever and keeps its place between the
  // other two.
  EXPECT_EQ(shots[1].time, pc::kNever);
  EXPECT_EQ(shots[2].milliseconds, 200);
  for (const char* bad : {"1,,2", "later", "-1", "0x10"}) {
    shots.clear();
    EXPECT_FALSE(hosts::ParseShotList(bad, &shots, &error)) << bad;
    EXPECT_NE(error.find("bad shot time"), std::string::npos) << bad;
  }
}

TEST(ComposedHooks, TimedPartsDueTogetherRunInTheOrderAdded) {
  Rig rig;
  std::vector<std::string> log;
  // The part due at 500 is added last yet must run first: time decides, and the order of adding
  // only settles the tie at 1000.
  Noted keys("keys", &log, 1000), shots("shots", &log, 1000), early("early", &log, 500);
  rig.hooks.AddTimed(keys);
  rig.hooks.AddTimed(shots);
  rig.hooks.AddTimed(early);
  rig.machine.AdvanceTo(2000);
  EXPECT_EQ(log, (std::vector<std::string>{"early@500", "keys@1000", "shots@1000"}));
}

TEST(ComposedHooks, AStopAfterTheOthersLetsThemRunFirst) {
  Rig rig;
  std::vector<std::string> log;
  Noted shots("shots", &log, 1000);
  // The stop is due at the same tick as the shots but added after them, so they are logged before
  // it throws.
  hosts::StopAt stop(1000, 124);
  rig.hooks.AddTimed(shots);
  rig.hooks.AddTimed(stop);
  try {
    rig.machine.AdvanceTo(2000);
    FAIL() << "the machine did not stop";
  } catch (const pc::MachineStop& s) {
    EXPECT_EQ(s.status, 124);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"shots@1000"}));
  // The clock stays at the tick of the stop and does not go on to the 2000 asked for.
  EXPECT_EQ(rig.machine.now(), 1000u);
}

TEST(VirtualPacer, TakesTheSoundOnceAVirtualSecondAndStopsOnAFailedSink) {
  Rig rig;
  std::vector<std::string> log;
  Noted input("input", &log);
  rig.hooks.AddInput(input);
  // Two and a half seconds: the sound is taken at 1 s and at 2 s, and the last half second has not
  // been taken yet.
  rig.machine.AdvanceTo(kSecond * 5 / 2);
  EXPECT_EQ(rig.sink.takes, 2);
  // The samples add up to exactly those before the 2 s mark, so the two takes neither lose nor
  // repeat one.
  EXPECT_EQ(rig.sink.samples, pc::SamplesBefore(2 * kSecond));
  // Input is taken after every step: the two takes and every frame.
  EXPECT_GT(log.size(), 2u * 70);

  // Two takes are already counted, so the next one, at 3 s, is the first to report the failure.
  rig.sink.failAfter = 3;
  try {
    rig.machine.AdvanceTo(kSecond * 5);
    FAIL() << "the machine did not stop";
  } catch (const pc::MachineStop& s) {
    EXPECT_EQ(s.status, 74);
    EXPECT_EQ(s.reason, "disk full");
  }
  // The failure ends the run at the take that met it, two seconds short of the time asked for.
  EXPECT_EQ(rig.machine.now(), 3 * kSecond);
}

}  // namespace
