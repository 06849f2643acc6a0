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
  // A pacing step: hand over the sound, sleep until the wall clock (or the
  // sound device) has caught up with virtual time, take the host's input.
  // While the machine sounds every frame is a step: the machine runs a
  // frame ahead of the sound heard, and the thread wakes once a frame, as
  // the previous frame's sound is heard. Otherwise (at the menu) a step is
  // 20 ms of virtual time.
  void OnEvent(pc::Ticks now) override;
  void OnFrame(pc::Ticks now) final;

  static void InstallSignalHandlers();

  // With an open audio device, virtual time follows the device's
  // consumption of the sound; without one, the wall clock.
  void SetAudio(AudioOut* audio) { audio_ = audio; }
  // Hands the sound made up to now to the audio device.
  void FlushSound(pc::Ticks now);
  // The virtual time of the sound coming out of the speakers now; kNever
  // without an audio device or before it starts (then what is made is
  // shown at once).
  pc::Ticks HeardTime() const;

 protected:
  // Takes whatever input the host has now (never blocks).
  virtual void PollInput() = 0;
  // A frame has been scanned out: the host takes the display.
  virtual void TakeFrame(pc::Ticks /*now*/) {}
  // Frames made and waiting for their sound to be heard: the time of the
  // next (kNever when none waits), and showing those that are due.
  virtual pc::Ticks NextFrameTime() const { return pc::kNever; }
  virtual void ShowDueFrames() {}
  // Sleeps for `time`, or less when input arrives.
  virtual void WaitForInput(std::chrono::microseconds time) = 0;
  pc::Machine& machine() { return **machine_; }

 private:
  // An open device that takes its sound paces the machine; else the clock.
  bool PacedByAudio() const;
  // One sleep (a wake-up) a step, however long the machine waits.
  void PaceByWallClock(pc::Ticks now);
  // Sleeps until the device plays sample `sample`, showing the frames
  // waiting for their sound as it is heard.
  void WaitUntilHeard(uint64_t sample);
  // The first sample at or after virtual time t.
  static uint64_t SampleAt(pc::Ticks t);
  // A pacing step: at a frame, until the previous frame's sound is heard;
  // at a timed step (previousFrame kNever), until 18 ms are left ahead.
  void Step(pc::Ticks previousFrame);

  pc::Machine** machine_;
  AudioOut* audio_ = nullptr;
  std::vector<int16_t> sound_;
  uint64_t pushed_ = 0;  // samples handed to the device since the start
  static constexpr pc::Ticks kStepTicks = pc::TicksFromMicroseconds(20000);
  pc::Ticks nextPace_ = 0;
  pc::Ticks lastFrame_ = 0;  // when the previous frame was scanned out
  bool silent_ = true;  // the last step made no sound
  bool started_ = false;
  std::chrono::steady_clock::time_point wallOrigin_;
  pc::Ticks virtualOrigin_ = 0;
};

}  // namespace hosts
