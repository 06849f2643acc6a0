// Virtual time paced by the host's time: by the sound device's consumption
// of the sound, made ahead of need, or by the wall clock without one. The
// pacer sleeps (through the input source it wakes on) until the host has
// caught up; it needs no particular sound library.
#pragma once

#include <chrono>
#include <cstdint>

#include "hosts/common/host_parts.h"
#include "hosts/common/sound_feed.h"
#include "platform/sound/blip.h"

namespace hosts {

// A sound device as it paces the machine: it takes the sound (as a sink of
// the host's feed) and tells what of it it has played. Any thread may ask.
class SoundDevice : public SoundSink {
 public:
  using Clock = std::chrono::steady_clock;
  virtual bool open() const = 0;
  // The sample (counted from the first one taken) coming out of the device
  // at `when`; 0 until the device has played any.
  virtual uint64_t HeardSample(Clock::time_point when) const = 0;
  // When sample `sample` will be heard at the device's pace.
  virtual Clock::time_point WhenHeard(uint64_t sample) const = 0;
  // The device has started and then taken nothing for a while though sound
  // was waiting: it cannot pace the machine.
  virtual bool Stalled(Clock::time_point when) const = 0;
  // Gaps in the sound: times the device found none waiting.
  virtual uint64_t underruns() const = 0;
  // A pause without a click: the sound fades out and the device plays
  // silence, taking nothing, until let go. Any thread may call it.
  virtual void SetHeld(bool held) = 0;
};

class RealtimePacer : public Pacer {
 public:
  // The sound goes through `feed` (to which the host adds the device, if it
  // has one); sleeps are cut short by input from `wakeOn`. With an open
  // device, virtual time follows its consumption; without, the wall clock.
  RealtimePacer(SoundFeed& feed, SoundDevice* device, InputSource& wakeOn)
      : feed_(feed), device_(device), wakeOn_(wakeOn) {}

  pc::Ticks NextStepTime() const override { return nextStep_; }
  // A pacing step: hand over the sound, sleep until the sound device (or
  // the wall clock) has caught up with virtual time. While the machine
  // sounds every frame is a step, and the machine keeps its sound lead()
  // ahead of the sound heard, waking once every kBatchFrames frames.
  // Otherwise (at the menu) a step is 20 ms of virtual time, with 18 ms or
  // more kept ahead. False at a frame that is no step.
  bool Step(pc::Machine& machine, pc::Ticks now, bool atFrame) override;

  // Hands the sound made up to `now` to the feed.
  void FlushSound(pc::Machine& machine, pc::Ticks now);
  // The machine was stopped for a while (paused): the wall clock starts
  // again from now.
  void RestartClock() { started_ = false; }

  // --- any thread (the window's shows frames by them)
  SoundDevice* device() const { return device_; }
  // The virtual time of the sound coming out of the speakers now; kNever
  // without a device or before it starts (then what is made is shown at
  // once).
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

  // 48000 / 70.086: the sound of one display frame.
  static constexpr uint64_t kFrameSamples = 685;
  static constexpr uint64_t kBatchFrames = 4;

 private:
  bool DeviceOpen() const { return device_ && device_->open(); }
  // An open device that takes its sound paces the machine; else the clock.
  bool PacedByDevice() const;
  // One sleep (a wake-up) a step, however long the machine waits.
  void PaceByWallClock(pc::Ticks now);
  // At a frame: sleeps once the batch is made.
  void PaceFrameBatch();
  // Sleeps until the device plays sample `sample`.
  void WaitUntilHeard(uint64_t sample);
  // Grows the lead after a gap of the device, and lets it shrink back.
  void AdaptLead();
  void LengthenLead();

  SoundFeed& feed_;
  SoundDevice* device_;
  InputSource& wakeOn_;
  uint64_t pushed_ = 0;  // samples handed to the device since the start
  static constexpr pc::Ticks kStepTicks = pc::TicksFromMicroseconds(20000);
  pc::Ticks nextStep_ = 0;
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
