// What the two interactive front ends share: virtual time paced by the wall
// clock (the process sleeps while the machine is ahead), SIGINT and SIGTERM
// turned into a request to end the run, and key presses from the host.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/machine.h"

namespace hosts {

class RealtimeHooks : public pc::HostHooks {
 public:
  explicit RealtimeHooks(pc::Machine** machine) : machine_(machine) {}

  pc::Ticks NextEventTime() override { return nextPace_; }
  // Every pacing step: take the host's input, then sleep until the wall
  // clock has caught up with virtual time.
  void OnEvent(pc::Ticks now) override;

  static void InstallSignalHandlers();

 protected:
  // Takes whatever input the host has now (never blocks).
  virtual void PollInput() = 0;
  // Sleeps up to `ms` milliseconds or until input arrives.
  virtual void WaitForInput(int ms) = 0;
  pc::Machine& machine() { return **machine_; }

 private:
  pc::Machine** machine_;
  // Input and pacing every 2 ms of virtual time keeps keys prompt.
  static constexpr pc::Ticks kPaceTicks = pc::TicksFromMicroseconds(2000);
  pc::Ticks nextPace_ = 0;
  bool started_ = false;
  std::chrono::steady_clock::time_point wallOrigin_;
  pc::Ticks virtualOrigin_ = 0;
};

}  // namespace hosts
