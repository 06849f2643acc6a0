// A host is made of parts it owns and puts together: a pacer that relates
// virtual time to the host's own, display sinks that take the frames the
// emulated display scans out, sound sinks that take the machine's sound,
// input sources that give it keys, and parts that act at virtual times of
// their own (scripted keys, shots, a stop). ComposedHooks is the one
// pc::HostHooks the machine calls; it calls the parts. No part needs SDL or
// a thread of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace hosts {

// Takes the machine's sound, 48000 Hz mono, in order as it is made.
class SoundSink {
 public:
  virtual ~SoundSink() = default;
  virtual void TakeSound(const int16_t* samples, size_t count) = 0;
  // The sink's first failure (a file that cannot be written), empty while
  // there is none; a sink that failed is given nothing more.
  virtual std::string failure() const { return {}; }
};

// Takes each frame at the start of its vertical retrace.
class DisplaySink {
 public:
  virtual ~DisplaySink() = default;
  virtual void TakeFrame(pc::Machine& machine, pc::Ticks now) = 0;
};

// Gives the machine the host's input (keys, a request to end the run).
class InputSource {
 public:
  virtual ~InputSource() = default;
  // After every pacing step: whatever input the host has now (never blocks).
  virtual void GiveInput(pc::Machine& machine, pc::Ticks now) = 0;
  // Sleeps for `time`, or less once input arrives. A plain sleep unless the
  // source has something to wait on.
  virtual void WaitForInput(std::chrono::microseconds time);
};

// Acts at virtual times of its own.
class TimedPart {
 public:
  virtual ~TimedPart() = default;
  // The next time it acts at, kNever for none.
  virtual pc::Ticks NextTime() const = 0;
  // Does what is due at `now` (everything up to it).
  virtual void RunDue(pc::Machine& machine, pc::Ticks now) = 0;
};

// Relates virtual time to the host's time: sleeps until the host has
// caught up, or lets virtual time run as fast as it can.
class Pacer {
 public:
  virtual ~Pacer() = default;
  // Virtual time of the next timed step.
  virtual pc::Ticks NextStepTime() const = 0;
  // A step at `now`: at a frame (`atFrame`) or at NextStepTime. True when
  // the step was made and the host's input is taken after it.
  virtual bool Step(pc::Machine& machine, pc::Ticks now, bool atFrame) = 0;
};

// The machine's hooks, made of the parts. At a frame every display sink
// takes it, then the pacer steps; at a timed step the pacer steps; after a
// step every input source gives its input; then the timed parts due act,
// in the order they were added.
class ComposedHooks : public pc::HostHooks {
 public:
  explicit ComposedHooks(Pacer& pacer) : pacer_(pacer) {}

  void AddDisplay(DisplaySink& sink) { displays_.push_back(&sink); }
  void AddInput(InputSource& input) { inputs_.push_back(&input); }
  void AddTimed(TimedPart& part) { timed_.push_back(&part); }

  pc::Ticks NextEventTime() override;
  void OnEvent(pc::Ticks now) override;
  void OnFrame(pc::Ticks now) override;

 private:
  void TakeInput(pc::Machine& machine, pc::Ticks now);

  Pacer& pacer_;
  std::vector<DisplaySink*> displays_;
  std::vector<InputSource*> inputs_;
  std::vector<TimedPart*> timed_;
};

}  // namespace hosts
