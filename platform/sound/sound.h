// The machine's sound: every sound device's output, each through its own
// analog stage, mixed into one 48000 Hz mono 16-bit stream. Sample n is the
// sound at virtual time n / 48000 s, as heard through the band-limiting
// filter (whose centre lies BlipBuffer::kDelaySamples, 0.32 ms, later) and
// the devices' stages; the stream depends only on the port writes and their
// times, never on when or how often it is rendered, so a recording of a run
// is bit-identical on every run. Rendering goes in slices: the devices that
// catch up lazily are caught up to a slice's end, then each output's queued
// steps and samples of the slice are mixed.
//
// Time: a device gives each step its time, the clock's now or, for one that
// catches up lazily (the speaker), a time before now and not yet rendered.
// Rendering goes up to now at most, once those devices are caught up to it.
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

// The level of an unsigned DAC of `bits` bits at `code`: 0 at mid-scale
// (the code with only its top bit set, where a DAC rests at power-on), -1
// at code 0, one step short of 1 at the top code. Exact in a double, so
// that every DAC of the same width gives the same level for the same code.
template <int bits>
constexpr double DacLevel(int code) {
  constexpr int kMidScale = 1 << (bits - 1);
  return (code - kMidScale) / static_cast<double>(kMidScale);
}

// The stream's samples from the mixed outputs: floor(mixed[i] *
// kFullScaleSample + 0.5), held to -32768..32767, for `count` values.
void MixedToSamples(const double* mixed, int16_t* out, size_t count);

// Data that two threads write stays this far apart.
constexpr size_t kCacheLineBytes = 64;

// One device's output: its level as band-limited steps, then its stage.
// Levels are relative to the device's level at power-on, which is 0.
class alignas(kCacheLineBytes) SoundOutput {
 public:
  explicit SoundOutput(OutputStage stage) : filter_(stage) {}
  // The device's output becomes `level` at PIT time t. Times must not go
  // back, nor lie before what has been rendered (the machine's now is safe).
  // The step waits in a queue until its samples are rendered; a step of 0
  // would add nothing and is not kept, with no branch to guess (a level
  // that stays is common and irregular).
  void SetLevel(Ticks t, double level) {
    MakeRoom();
    SetLevelInRoom(t, level);
  }
  // The same with no call to make, for a device's direct writes: only while
  // the queue has room for the steps, which MakeRoom makes for one.
  bool HasRoom(size_t steps = 1) const { return room_ - queued_ >= steps; }
  void MakeRoom() {
    if (!HasRoom()) [[unlikely]] Grow();
  }
  void SetLevelInRoom(Ticks t, double level) {
    double delta = level - level_;
    level_ = level;
    queue_[queued_] = BlipStep{t, delta};
    queued_ += delta != 0 ? 1 : 0;
  }
  double level() const { return level_; }

 private:
  friend class Sound;
  // Rendering: adds the steps, then the next `count` samples of
  // this output to `mix`, or, for the first output mixed, stores them there
  // (the same as adding them to 0); false when the output has had no step
  // yet (it is exactly 0) and has left `mix` as it was.
  bool MixInto(const BlipStep* steps, size_t stepCount, double* mix, size_t count, bool first);
  // The same in two halves, for two threads a slice apart: the steps, then
  // the output's level for the next `count` samples into levels[at, at +
  // count), the vector grown to hold them (false, as MixInto, while the
  // output has had no step yet); then those levels through the stage, the
  // first of them sample `position`, into `mix` as MixInto does.
  bool LevelsInto(const BlipStep* steps, size_t stepCount, std::vector<double>& levels, size_t at, size_t count);
  void StageInto(const double* levels, uint64_t position, double* mix, size_t count, bool first);
  // True while the output has had no step, the slice's steps included:
  // its `count` samples are then exactly 0 and only skipped.
  bool StillSilent(size_t stepCount, size_t count);

  [[gnu::noinline]] void Grow() {
    queue_.resize(2 * queue_.size() + 64);
    room_ = queue_.size();
  }

  // The level and the steps not yet handed on.
  double level_ = 0;
  std::vector<BlipStep> queue_;  // [0, queued_) are steps
  size_t queued_ = 0;
  size_t room_ = 0;  // queue_.size(), kept beside queued_ for the direct writes' check
  // What rendering keeps, on cache lines of its own: a rendering thread
  // writes it while the machine's thread queues steps above, and the stage
  // apart from the levels, for two threads a slice apart.
  alignas(kCacheLineBytes) BlipBuffer blip_;
  bool active_ = false;  // a step has come: before that the output is exactly 0
  alignas(kCacheLineBytes) OutputFilter filter_;
};

class Sound {
 public:
  // What is due is rendered once this much virtual time has passed since
  // the last render (the clock's sound event), so that the band-limited
  // buffers stay short even for a host that never renders: longer than a
  // window host's frame (14.3 ms), so that a host that takes the sound every
  // frame renders it in blocks of a frame.
  static constexpr Ticks kRenderDueTicks = TicksFromMilliseconds(50);

  explicit Sound(Clock& clock);
  ~Sound();
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  // Produces every output sample whose time is before t. t is held to the
  // machine's now: what comes later is not decided yet.
  void RenderTo(Ticks t);
  // Appends every sample produced since the last take to *out (none when
  // out is null: they are dropped) and returns how many there were.
  size_t TakeSamples(std::vector<int16_t>* out);

  // From now on (with every sample taken), the outputs' steps and stages
  // are rendered on a thread of their own while the machine runs on:
  // RenderTo catches the lazy devices up and takes each slice's steps, and
  // the thread renders the slices in their order, to the same samples. For
  // a host that takes the sound a while after it is made (a render to a
  // file). With a sink, the thread hands it the samples, in order and on
  // its own thread, and none are kept to be taken; what the sink throws
  // comes out of the next take. TakeSamples waits for the thread.
  // threads 2: two threads share the work, one a piece behind the other,
  // to the same samples: the first works the outputs' levels out of their
  // steps, the second runs them through the stages, mixes them and gives
  // them (for a speaker, whose stage and steps are each as much work as
  // the machine's thread beside them).
  using SampleSink = std::function<void(int16_t* samples, size_t count)>;
  void RenderInBackground(SampleSink sink = {}, int threads = 1);
  // As TakeSamples, but without waiting: the samples the thread has
  // finished so far, in order (rendering inline, every one). The thread
  // gets what RenderTo decides in pieces of over a second, and RenderTo
  // waits for it only while it has several pieces to go.
  size_t TakeFinishedSamples(std::vector<int16_t>* out);
  // From now on the steps are dropped unheard and no sample is made, for a
  // host that wants none: time and the sample count go on as before.
  void DropSound() { dropping_ = true; }
  // Samples produced since power-on, taken or not.
  uint64_t samplesProduced() const { return produced_; }
  // Samples produced and not yet taken.
  size_t samplesWaiting() const { return static_cast<size_t>(produced_ - taken_); }

  // --- for the device models
  // A new output with its stage, before any rendering. `catchUp`, when
  // given, is called with a time before any rendering up to that time, for
  // a device that works out its level changes lazily (the speaker follows
  // the timer's edges).
  SoundOutput& AddOutput(OutputStage stage, std::function<void(Ticks)> catchUp = {});
  // The clock's sound event, at now: renders what is due.
  void OnRenderDue();

 private:
  struct Source {
    std::unique_ptr<SoundOutput> output;
    std::function<void(Ticks)> catchUp;
  };
  // Mixes the outputs' next `count` samples, their steps all queued, into
  // the samples waiting to be taken (with a thread, hands them to it).
  void RenderSlice(size_t count);
  // Mixes the next `count` samples of every output o, from its steps
  // steps[o][0, stepCounts[o]), into out.
  void MixSlice(size_t count, const BlipStep* const* steps, const size_t* stepCounts, int16_t* out);
  // The second half of MixSlice on two threads: the levels levels[o][0,
  // count) of the outputs o that have them (null for the others), the first
  // of them sample `position`, through their stages and mixed into out.
  void StageSlice(size_t count, uint64_t position, const double* const* levels, int16_t* out);
  class Background;

  Clock& clock_;
  std::vector<Source> sources_;
  uint64_t produced_ = 0;  // samples rendered
  uint64_t taken_ = 0;
  Ticks renderedTo_ = 0;
  bool rendering_ = false;
  bool dropping_ = false;  // DropSound
  std::vector<int16_t> samples_;  // rendered, not yet taken
  size_t waiting_ = 0;            // samples_[0, waiting_) are; the rest is room kept
  // The mixing's, on cache lines of its own (see SoundOutput).
  alignas(kCacheLineBytes) std::vector<double> mix_;
  std::vector<const BlipStep*> sliceSteps_;  // RenderSlice's, each output's
  std::vector<size_t> sliceStepCounts_;
  std::unique_ptr<Background> background_;  // the rendering thread, when there is one
};

}  // namespace pc
