// What the two interactive front ends share: virtual time paced by the
// sound device's consumption (or the wall clock without one), with the
// sound made ahead of need; SIGINT and SIGTERM turned into a request to end
// the run; key presses from the host.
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
  // A pacing step: hand over the sound, sleep until the sound device (or
  // the wall clock) has caught up with virtual time, take the host's input.
  // While the machine sounds every frame is a step, and the machine keeps
  // its sound lead() ahead of the sound heard, waking once every
  // kBatchFrames frames. Otherwise (at the menu) a step is 20 ms of virtual
  // time, with 18 ms or more kept ahead.
  void OnEvent(pc::Ticks now) override;
  void OnFrame(pc::Ticks now) final;

  static void InstallSignalHandlers();
  // SIGINT or SIGTERM has come.
  static bool Signalled();

  // With an open audio device, virtual time follows the device's
  // consumption of the sound; without one, the wall clock. Set before the
  // machine runs.
  void SetAudio(AudioOut* audio) { audio_ = audio; }
  // Hands the sound made up to now to the audio device.
  void FlushSound(pc::Ticks now);

  // --- any thread (the window's shows frames by them)
  AudioOut* audioDevice() const { return audio_; }
  // The virtual time of the sound coming out of the speakers now; kNever
  // without an audio device or before it starts (then what is made is
  // shown at once).
  pc::Ticks HeardTime() const;
  // When the sound of virtual time t will be heard, at the device's pace.
  std::chrono::steady_clock::time_point WhenHeard(pc::Ticks t) const;

  // How far ahead of the sound heard the machine keeps its sound, at
  // least, in samples: a frame at first, a frame more after each gap of
  // the device or each wake-up that came too late for comfort, and a frame
  // less again after each 10 s without either.
  uint64_t lead() const { return lead_; }
  uint64_t longestLead() const { return longestLead_; }
  // How often it grew: after a gap, or after a wake-up that came so late
  // that a gap was near.
  uint64_t lengthenings() const { return lengthenings_; }
  // Samples made and handed to the device since the start.
  uint64_t samplesMade() const { return pushed_; }

  // 48000 / 70.086: the sound of one display frame.
  static constexpr uint64_t kFrameSamples = 685;
  static constexpr uint64_t kBatchFrames = 4;

 protected:
  // Takes whatever input the host has now (never blocks).
  virtual void PollInput() = 0;
  // A frame has been scanned out: the host takes the display.
  virtual void TakeFrame(pc::Ticks /*now*/) {}
  // Frames made and waiting for their sound to be heard, when the machine's
  // own thread shows them: the time of the next (kNever when none waits),
  // and showing those that are due.
  virtual pc::Ticks NextFrameTime() const { return pc::kNever; }
  virtual void ShowDueFrames() {}
  // Sleeps for `time`, or less when input arrives.
  virtual void WaitForInput(std::chrono::microseconds time) = 0;
  // Every sample made, as it is handed to the device.
  virtual void TapSound(const std::vector<int16_t>& /*samples*/) {}
  // The machine was stopped for a while (paused): the wall clock starts
  // again from now.
  void RestartClock() { started_ = false; }
  AudioOut* audio() const { return audio_; }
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
  // A pacing step, at a frame or a timed step.
  void Step(bool atFrame);
  // Grows the lead after a gap of the device, and lets it shrink back.
  void AdaptLead();
  void LengthenLead();

  pc::Machine** machine_;
  AudioOut* audio_ = nullptr;
  std::vector<int16_t> sound_;
  uint64_t pushed_ = 0;  // samples handed to the device since the start
  static constexpr pc::Ticks kStepTicks = pc::TicksFromMicroseconds(20000);
  pc::Ticks nextPace_ = 0;
  bool silent_ = true;  // the last sound taken was all silence
  bool started_ = false;
  std::chrono::steady_clock::time_point wallOrigin_;
  pc::Ticks virtualOrigin_ = 0;
  uint64_t lead_ = kFrameSamples;
  uint64_t longestLead_ = kFrameSamples;
  uint64_t underrunsSeen_ = 0;
  uint64_t lengthenings_ = 0;
  std::chrono::steady_clock::time_point calmSince_{};
};

}  // namespace hosts
