#include "platform/sound/blip.h"

#include "platform/sound/blip_steps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/sound/exact_math.h"
#include "platform/sound/vector_width.h"

namespace pc {

namespace {

using sound_math::kPi;

// The step's impulse: a sinc with its cutoff at half the output rate,
// under a Kaiser window spanning kTaps - 1 samples. Beta 9.5 puts the
// window's side lobes near -100 dB; the transition band runs from about
// 19 kHz to 29 kHz, so whatever a step holds above 29 kHz, which would
// fold back below 19 kHz, is gone.
constexpr double kKaiserBeta = 9.5;
constexpr double kHalfWidth = (BlipBuffer::kTaps - 1) / 2.0;
constexpr int kCells = (BlipBuffer::kTaps - 1) * BlipBuffer::kPhases;  // 1/kPhases wide each

double Impulse(double x) {
  static const double kWindowScale = sound_math::BesselI0(kKaiserBeta);
  double u = x / kHalfWidth;
  if (u <= -1 || u >= 1) return 0;
  double window = sound_math::BesselI0(kKaiserBeta * std::sqrt(1 - u * u)) / kWindowScale;
  double sinc = x == 0 ? 1 : sound_math::Sine(kPi * x) / (kPi * x);
  return sinc * window;
}

}  // namespace

BlipStepTable::BlipStepTable() {
    // The impulse's running integral at the cell edges, by Simpson's rule
    // on 8 panels per cell.
    std::vector<double> integral(kCells + 1, 0.0);
    constexpr int kPanels = 8;
    constexpr double h = 1.0 / BlipBuffer::kPhases / kPanels;
    for (int j = 0; j < kCells; ++j) {
      double x0 = -kHalfWidth + static_cast<double>(j) / BlipBuffer::kPhases;
      double sum = Impulse(x0) + Impulse(x0 + kPanels * h);
      for (int i = 1; i < kPanels; ++i) sum += (i % 2 ? 4 : 2) * Impulse(x0 + i * h);
      integral[j + 1] = integral[j] + sum * h / 3;
    }
    double total = integral[kCells];
    auto at = [&](int j) { return integral[std::clamp(j, 0, kCells)] / total; };
    for (int p = 0; p <= BlipBuffer::kPhases; ++p) {
      for (int k = 0; k < BlipBuffer::kTaps; ++k) {
        rows[p][k] = at((k + 1) * BlipBuffer::kPhases - p) - at(k * BlipBuffer::kPhases - p);
      }
    }
    for (int p = 0; p < BlipBuffer::kPhases; ++p) {
      for (int k = 0; k < BlipBuffer::kTaps; ++k) slopes[p][k] = rows[p + 1][k] - rows[p][k];
    }
}

namespace {

const BlipStepTable& Table() {
  static const BlipStepTable table;
  return table;
}

using blip_steps::AddToBufferBody;
using blip_steps::PlaceOf;

SOUND_TARGET_AVX512 size_t AddToBufferAvx512(const BlipStepTable& table, const BlipStep* steps, size_t count,
                                             uint64_t base, size_t end, double* deltas) {
  return AddToBufferBody(table, steps, count, base, end, deltas);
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

BlipBuffer::BlipBuffer() : table_(&Table()) {}

void BlipBuffer::AddSteps(const BlipStep* steps, size_t count) {
  MakeRoom(steps, count);
  AddToBuffer(*table_, steps, count, base_, ~size_t{0}, deltas_.data());
}

void BlipBuffer::MakeRoom(const BlipStep* steps, size_t count) {
  if (count == 0) return;
  Ticks last = 0;
  for (size_t i = 0; i < count; ++i) last = std::max(last, steps[i].time);
  size_t end = PlaceOf(last, base_).offset + kTaps;
  if (deltas_.size() < end) deltas_.resize(std::max(end, deltas_.size() * 2), 0.0);
  pending_ = std::max(pending_, end);
}

size_t BlipBuffer::AddStepsBefore(const BlipStep* steps, size_t count, size_t end) {
  return AddToBuffer(*table_, steps, count, base_, end, deltas_.data());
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
  if (!empty()) {
    std::vector<double> scratch(count);
    Read(scratch.data(), count);
    return;
  }
  base_ += count;
}

}  // namespace pc
