// A stop signal taken on the main thread while the emulated PC runs on a
// thread of its own, as in the window: the machine's thread sees it and
// the intro ends as at a key. CI runs it under ThreadSanitizer, which
// checks that the signal's way from the handler to the machine's thread
// is no data race.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "hosts/common/realtime_pacer.h"
#include "hosts/common/run_intro.h"
#include "hosts/common/scripted_keys.h"
#include "hosts/common/sound_feed.h"
#include "hosts/common/stop_signals.h"
#include "tests/intro/intro_files.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Tells the main thread, once, that virtual time has come to `time`.
class Announce : public hosts::TimedPart {
 public:
  Announce(pc::Ticks time, std::atomic<int>* stage) : time_(time), stage_(stage) {}
  pc::Ticks NextTime() const override { return done_ ? pc::kNever : time_; }
  void RunDue(pc::Machine&, pc::Ticks) override {
    done_ = true;
    stage_->store(1);
    stage_->notify_all();
  }

 private:
  pc::Ticks time_;
  std::atomic<int>* stage_;
  bool done_ = false;
};

// The run, in a process of its own (the handlers and the signal noted stay
// with the process): what went wrong, empty when nothing did.
std::string SignalAMachineOnItsOwnThread(int number) {
  fs::path dir = testing_support::MakeTempFolder("stopsignal");
  testing_support::WriteIntroFiles(dir);
  hosts::InstallStopSignals();
  hosts::SoundFeed feed;
  hosts::SignalInput signals;
  hosts::RealtimePacer pacer(feed, nullptr, signals);  // the wall clock, as a window without sound
  std::atomic<int> stage{0};                           // 1: at the menu, 2: the run is over
  Announce atMenu(hosts::TicksFromSeconds(0.2), &stage);
  hosts::ComposedHooks hooks(pacer);
  hooks.AddInput(signals);
  hooks.AddTimed(atMenu);
  pc::MachineConfig config;
  config.directory = dir;
  std::optional<pc::Machine> machine;
  hosts::IntroResult result;
  std::thread machineThread([&] {
    machine.emplace(config, &hooks);
    result = hosts::RunIntro(*machine);
    stage.store(2);
    stage.notify_all();
  });
  stage.wait(0);
  const bool atTheMenu = stage.load() == 1;
  if (atTheMenu) std::raise(number);  // taken on this thread, read on the machine's
  machineThread.join();
  std::string wrong;
  if (!atTheMenu) wrong += "the run ended before the menu; ";
  if (result.status != 0) wrong += "status " + std::to_string(result.status) + " " + result.message + "; ";
  if (!machine->terminationRequested()) wrong += "the machine was not asked to end; ";
  if (hosts::StopSignal() != number) wrong += "the signal noted is " + std::to_string(hosts::StopSignal()) + "; ";
  fs::remove_all(dir);
  return wrong;
}

TEST(StopSignals, ASignalOnTheMainThreadEndsTheMachinesThreadAsAKey) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int number : {SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          std::string wrong = SignalAMachineOnItsOwnThread(number);
          std::fprintf(stderr, "%s\n", wrong.c_str());
          std::exit(wrong.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << sigabbrev_np(number);
  }
}

}  // namespace
