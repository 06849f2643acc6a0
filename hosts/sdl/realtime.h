// What the two interactive front ends share: virtual time paced by the wall
// clock (the process sleeps while the machine is ahead), SIGINT and SIGTERM
// turned into a request to end the run, and key presses from the host.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "hosts/sdl/audio.h"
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

  // With an open audio device, virtual time follows the device's
  // consumption of the sound; without one, the wall clock.
  void SetAudio(AudioOut* audio) { audio_ = audio; }
  // Hands the sound made up to now to the audio device.
  void FlushSound(pc::Ticks now);
  // The virtual time of the sound coming out of the speakers now; kNever
  // without an audio device (then what is made is shown at once).
  pc::Ticks HeardTime() const;

 protected:
  // Takes whatever input the host has now (never blocks).
  virtual void PollInput() = 0;
  // Sleeps up to `ms` milliseconds or until input arrives.
  virtual void WaitForInput(int ms) = 0;
  pc::Machine& machine() { return **machine_; }

 private:
  void PaceByWallClock(pc::Ticks now);
  void PaceByAudio();

  pc::Machine** machine_;
  AudioOut* audio_ = nullptr;
  std::vector<int16_t> sound_;
  uint64_t pushed_ = 0;  // samples handed to the device since the start
  // Input and pacing every 2 ms of virtual time keeps keys prompt.
  static constexpr pc::Ticks kPaceTicks = pc::TicksFromMicroseconds(2000);
  pc::Ticks nextPace_ = 0;
  bool started_ = false;
  std::chrono::steady_clock::time_point wallOrigin_;
  pc::Ticks virtualOrigin_ = 0;
};

}  // namespace hosts
