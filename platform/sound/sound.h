// The machine's sound: every sound device's output, each through its own
// analog stage, mixed into one 48000 Hz mono 16-bit stream. Sample n is the
// sound at virtual time n / 48000 s, as heard through the band-limiting
// filter (whose centre lies BlipBuffer::kDelaySamples, 0.32 ms, later) and
// the devices' stages; the stream depends only on the port writes and their
// times, never on when or how often it is rendered, so a recording of a run
// is bit-identical on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/sound/blip.h"
#include "platform/sound/output_filter.h"

namespace pc {

// A device level of 1 (a DAC at full scale, the speaker's cone driven)
// comes out at this sample value: -6 dBFS, leaving room for the stages'
// overshoot; anything beyond 16 bits saturates.
constexpr double kFullScaleSample = 16384;

// One device's output: its level as band-limited steps, then its stage.
// Levels are relative to the device's level at power-on, which is 0.
class SoundOutput {
 public:
  explicit SoundOutput(OutputStage stage) : filter_(stage) {}
  // The device's output becomes `level` at PIT time t. Times must not go
  // back, nor lie before what has been rendered (the machine's now is safe).
  void SetLevel(Ticks t, double level);
  double level() const { return level_; }

 private:
  friend class Sound;
  // Adds the next `count` samples of this output to `mix`; `scratch` holds
  // as many values.
  void MixInto(double* mix, double* scratch, size_t count);

  BlipBuffer blip_;
  OutputFilter filter_;
  double level_ = 0;
  bool active_ = false;  // a level has changed once: before that the output is exactly 0
};

class Sound {
 public:
  explicit Sound(Clock& clock) : clock_(clock) {}
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  // Produces every output sample whose time is before t. t is held to the
  // machine's now: what comes later is not decided yet.
  void RenderTo(Ticks t);
  // Appends every sample produced since the last take to *out (none when
  // out is null: they are dropped) and returns how many there were.
  size_t TakeSamples(std::vector<int16_t>* out);
  // Samples produced since power-on, taken or not.
  uint64_t samplesProduced() const { return produced_; }
  // Samples produced and not yet taken.
  size_t samplesWaiting() const { return samples_.size(); }

  // --- for the device models
  // A new output with its stage. `catchUp`, when given, is called with a
  // time before any rendering up to that time, for a device that works out
  // its level changes lazily (the speaker follows the timer's edges).
  SoundOutput& AddOutput(OutputStage stage, std::function<void(Ticks)> catchUp = {});
  // Called by the devices after a port access: renders once enough virtual
  // time has gone by, so that the band-limited buffers stay short even for
  // a host that never renders. Never call it from inside a catch-up.
  void RenderIfDue();

 private:
  struct Source {
    std::unique_ptr<SoundOutput> output;
    std::function<void(Ticks)> catchUp;
  };
  void RenderSamples(uint64_t end, Ticks caughtUpTo);

  Clock& clock_;
  std::vector<Source> sources_;
  std::vector<int16_t> samples_;  // produced, not yet taken
  std::vector<double> mix_;
  std::vector<double> scratch_;
  uint64_t produced_ = 0;
  Ticks renderedTo_ = 0;
  bool rendering_ = false;
};

}  // namespace pc
