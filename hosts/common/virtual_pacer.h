// Virtual time as fast as the processor allows: nothing waits for the
// host's clock, so a run gives the same output on every machine. The sound
// is taken once a virtual second.
#pragma once

#include "hosts/common/host_parts.h"
#include "hosts/common/sound_feed.h"

namespace hosts {

class VirtualPacer : public Pacer {
 public:
  // A sink of `feed` that fails stops the machine with `failStatus`.
  VirtualPacer(SoundFeed& feed, int failStatus) : feed_(feed), failStatus_(failStatus) {}

  pc::Ticks NextStepTime() const override { return nextTake_; }
  // At a timed step the sound goes to the sinks; at a frame nothing waits.
  bool Step(pc::Machine& machine, pc::Ticks now, bool atFrame) override;

  static constexpr pc::Ticks kTakeTicks = pc::kPitClockHz;

 private:
  SoundFeed& feed_;
  int failStatus_;
  pc::Ticks nextTake_ = kTakeTicks;
};

// Stops the machine at a virtual time with a status.
class StopAt : public TimedPart {
 public:
  StopAt(pc::Ticks time, int status) : time_(time), status_(status) {}
  pc::Ticks NextTime() const override { return time_; }
  void RunDue(pc::Machine& machine, pc::Ticks now) override;

 private:
  pc::Ticks time_;
  int status_;
};

}  // namespace hosts
