// Band-limited step synthesis. A device's output level is a staircase whose
// steps fall at exact PIT-clock times; sampled naively at 48000 Hz its
// edges would alias. Here each step adds a windowed-sinc step (stored as
// its per-sample differences) at its sub-sample phase, and reading the
// buffer integrates the differences into 48000 Hz samples of the level,
// free of aliases down to about -100 dB. Deterministic: the same steps give
// the same bits, however the reads are split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace pc {

constexpr uint32_t kSoundRate = 48000;  // output samples per second

// Output samples whose time (n / kSoundRate seconds) is before PIT time t.
constexpr uint64_t SamplesBefore(Ticks t) { return (t * kSoundRate + kPitClockHz - 1) / kPitClockHz; }

struct BlipStepTable;

// A step of the level: `delta` from PIT time `time` on.
struct BlipStep {
  Ticks time;
  double delta;
};

class BlipBuffer {
 public:
  static constexpr int kTaps = 32;    // samples one step touches
  static constexpr int kPhases = 64;  // sub-sample phases of the table, interpolated linearly
  // The step's centre lies this many samples after its time: the filter is
  // linear phase and can look ahead only that far.
  static constexpr double kDelaySamples = (kTaps - 1) / 2.0;

  BlipBuffer();
  // Adds `delta` to the level from PIT time t on. t must not lie before the
  // time of the last sample read (sample position() - 1).
  void AddStep(Ticks t, double delta) {
    const BlipStep step{t, delta};
    AddSteps(&step, 1);
  }
  // Adds `count` steps, in their order: the same sums as one by one, in
  // one pass with the table hot in the cache.
  void AddSteps(const BlipStep* steps, size_t count);
  // The same in parts, for a reader that adds steps just ahead of the
  // samples it reads (while the processor waits on the reader's own chain
  // of additions, the steps' run beside it): MakeRoom for all the steps,
  // then AddStepsBefore, again and again, adds them from the first on, in
  // their order, as long as a step's first sample lies before `end`
  // (counted from position()), and returns how many it added. A sample is
  // complete once every step whose first sample lies at or before it is
  // in: the same sums as AddSteps, in the same order.
  void MakeRoom(const BlipStep* steps, size_t count);
  // AddStepsBefore is inline (blip_steps.h): a reader built for a vector
  // width of its own gets the additions built for that width too, and its
  // registers live on across them.
  [[gnu::always_inline]] inline size_t AddStepsBefore(const BlipStep* steps, size_t count, size_t end);
  // Integrates the next `count` samples of the level into `out` and drops
  // them from the buffer.
  void Read(double* out, size_t count);
  // The same in two calls, for a reader that integrates as it goes: the
  // level's differences of the next `count` samples (0 where no step
  // reaches), to be added in order to level(), each set to 0 once read (so
  // the buffer needs no clearing pass); then Drop(count, the level reached).
  double* Differences(size_t count);
  void Drop(size_t count, double level);
  double level() const { return level_; }
  // Moves on `count` samples while the buffer holds no step (a silent device).
  void Skip(size_t count);
  // Index of the next sample to read.
  uint64_t position() const { return base_; }
  bool empty() const { return pending_ == 0; }

 private:
  const BlipStepTable* table_;
  std::vector<double> deltas_;  // deltas_[i] belongs to sample base_ + i; 0 from pending_ on
  size_t pending_ = 0;          // entries of deltas_ in use
  uint64_t base_ = 0;
  double level_ = 0;  // the integral up to sample base_
};

}  // namespace pc
