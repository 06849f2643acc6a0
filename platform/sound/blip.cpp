/*
 * Accumulates level steps as per-sample differences and integrates them into output samples.
 * Adding steps first grows the buffer to cover their taps, then sums them in with the code built
 * for the widest vector unit. Reading carries a running level across calls, zeroes each entry it
 * uses and shifts the rest down, so that entry 0 stays the sample at base_.
 */
#include "platform/sound/blip.h"

#include <algorithm>
#include <cstring>

#include "platform/sound/blip_steps.h"
#include "platform/sound/vector_width.h"

namespace pc {

namespace {

using blip_steps::AddToBufferBody;
using blip_steps::PlaceOf;

SOUND_TARGET_AVX512 size_t AddToBufferAvx512(const BlipStepTable& table, const BlipStep* steps, size_t count,
                                             uint64_t base, size_t end, double* deltas) {
#if defined(SOUND_BLIP_WINDOW)
  return blip_steps::AddToBufferWindow(table, steps, count, base, end, deltas);
#else
  return AddToBufferBody(table, steps, count, base, end, deltas);
#endif
}
SOUND_TARGET_AVX2 size_t AddToBufferAvx2(const BlipStepTable& table, const BlipStep* steps, size_t count,
                                         uint64_t base, size_t end, double* deltas) {
  return AddToBufferBody(table, steps, count, base, end, deltas);
}
size_t AddToBufferBase(const BlipStepTable& table, const BlipStep* steps, size_t count, uint64_t base, size_t end,
                       double* deltas) {
  return AddToBufferBody(table, steps, count, base, end, deltas);
}

size_t AddToBuffer(const BlipStepTable& table, const BlipStep* steps, size_t count, uint64_t base, size_t end,
                   double* deltas) {
  // Each width yields the same samples, so the choice here affects only speed.
  switch (sound_vectors::Widest()) {
    case sound_vectors::Width::kAvx512:
      return AddToBufferAvx512(table, steps, count, base, end, deltas);
    case sound_vectors::Width::kAvx2:
      return AddToBufferAvx2(table, steps, count, base, end, deltas);
    case sound_vectors::Width::kBase:
      break;
  }
  return AddToBufferBase(table, steps, count, base, end, deltas);
}

}  // namespace

// The table is designed at build time (blipgen), the same doubles as
// DesignBlipStepTable makes at run time, which a test checks: its integrals
// take longer than a short render.
BlipBuffer::BlipBuffer() : table_(&kBlipStepTable) {}

void BlipBuffer::AddSteps(const BlipStep* steps, size_t count) {
  MakeRoom(steps, count);
  // MakeRoom may reallocate deltas_, so data() is taken after it; the largest size_t as `end` lets
  // no step stop the run early.
  AddToBuffer(*table_, steps, count, base_, ~size_t{0}, deltas_.data());
}

void BlipBuffer::MakeRoom(const BlipStep* steps, size_t count) {
  if (count == 0) return;
  Ticks last = 0;
  // Steps need not be sorted by time: the latest one sets the size.
  for (size_t i = 0; i < count; ++i) last = std::max(last, steps[i].time);
  // A latest step at offset 10 gives end = 10 + 32 + 8 = 50; the slack covers whole-block loads
  // and stores past its last tap.
  size_t end = PlaceOf(last, base_).offset + kTaps + blip_steps::kWindowSlack;
  if (deltas_.size() < end) deltas_.resize(std::max(end, deltas_.size() * 2), 0.0);
  pending_ = std::max(pending_, end);
}

double* BlipBuffer::Differences(size_t count) {
  if (deltas_.size() < count) deltas_.resize(count, 0.0);
  return deltas_.data();
}

void BlipBuffer::Drop(size_t count, double level) {
  level_ = level;
  // The first `count` entries are 0 again; what lies past them moves to the
  // front, and where it was becomes 0.
  if (pending_ > count) {
    size_t left = pending_ - count;
    std::memmove(deltas_.data(), deltas_.data() + count, left * sizeof(double));
    // With pending_ 50 and count 30, 20 entries move to 0..19, 20..29 are already 0 from reading,
    // and 30..49 are cleared here.
    std::fill(deltas_.data() + std::max(left, count), deltas_.data() + pending_, 0.0);
    pending_ = left;
  } else {
    pending_ = 0;
  }
  base_ += count;
}

void BlipBuffer::Read(double* out, size_t count) {
  double* d = Differences(count);
  double level = level_;
  for (size_t i = 0; i < count; ++i) {
    level += d[i];
    d[i] = 0;
    out[i] = level;
  }
  Drop(count, level);
}

void BlipBuffer::Skip(size_t count) {
  // Pending differences still have to reach level_, so they are integrated and the samples
  // discarded.
  if (!empty()) {
    std::vector<double> scratch(count);
    Read(scratch.data(), count);
    return;
  }
  base_ += count;
}

}  // namespace pc
