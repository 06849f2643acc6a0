#include "platform/sound/blip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/sound/exact_math.h"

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
  double u = x / kHalfWidth;
  if (u <= -1 || u >= 1) return 0;
  double window = sound_math::BesselI0(kKaiserBeta * std::sqrt(1 - u * u)) / sound_math::BesselI0(kKaiserBeta);
  double sinc = x == 0 ? 1 : sound_math::Sine(kPi * x) / (kPi * x);
  return sinc * window;
}

struct StepTable {
  // rows[p][k]: what a step of 1 at phase p / kPhases past sample n adds to
  // sample n + 1 + k. Each row sums to 1; row kPhases is row 0 one sample on.
  double rows[BlipBuffer::kPhases + 1][BlipBuffer::kTaps];

  StepTable() {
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
  }
};

const StepTable& Table() {
  static const StepTable table;
  return table;
}

}  // namespace

void BlipBuffer::AddStep(Ticks t, double delta) {
  // Position of t in output samples: n whole samples and a fraction, the
  // fraction split into a table phase and 16 bits between two phases.
  uint64_t scaled = t * kSoundRate;
  uint64_t n = scaled / kPitClockHz;
  uint64_t fraction = (scaled % kPitClockHz) * (uint64_t{kPhases} << 16) / kPitClockHz;
  int phase = static_cast<int>(fraction >> 16);
  double between = static_cast<double>(fraction & 0xFFFF) / 65536.0;
  // A step before the samples already read cannot be heard any more; by
  // contract none comes, and one that did is put at the first unread sample.
  uint64_t first = std::max<uint64_t>(n + 1, base_);
  size_t offset = static_cast<size_t>(first - base_);
  size_t end = offset + kTaps;
  if (deltas_.size() < end) deltas_.resize(std::max(end, deltas_.size() * 2), 0.0);
  pending_ = std::max(pending_, end);
  const double* row0 = Table().rows[phase];
  const double* row1 = Table().rows[phase + 1];
  double* out = deltas_.data() + offset;
  for (int k = 0; k < kTaps; ++k) out[k] += delta * (row0[k] + between * (row1[k] - row0[k]));
}

void BlipBuffer::Read(double* out, size_t count) {
  size_t used = std::min(count, pending_);
  double level = level_;
  for (size_t i = 0; i < used; ++i) {
    level += deltas_[i];
    out[i] = level;
  }
  for (size_t i = used; i < count; ++i) out[i] = level;
  level_ = level;
  size_t left = pending_ - used;
  if (left) std::memmove(deltas_.data(), deltas_.data() + used, left * sizeof(double));
  std::fill(deltas_.data() + left, deltas_.data() + pending_, 0.0);
  pending_ = left;
  base_ += count;
}

void BlipBuffer::Skip(size_t count) {
  if (pending_) {
    std::vector<double> scratch(count);
    Read(scratch.data(), count);
    return;
  }
  base_ += count;
}

}  // namespace pc
