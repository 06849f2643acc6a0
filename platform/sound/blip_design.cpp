// The design of the band-limited step: the windowed sinc's integral at every
// sub-sample phase, the table BlipBuffer adds steps from (blip_steps.h).
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/sound/blip_steps.h"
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
  static const double kWindowScale = sound_math::BesselI0(kKaiserBeta);
  double u = x / kHalfWidth;
  if (u <= -1 || u >= 1) return 0;
  double window = sound_math::BesselI0(kKaiserBeta * std::sqrt(1 - u * u)) / kWindowScale;
  double sinc = x == 0 ? 1 : sound_math::Sine(kPi * x) / (kPi * x);
  return sinc * window;
}

}  // namespace

void DesignBlipStepTable(BlipStepTable* table) {
  auto& rows = table->rows;
  auto& slopes = table->slopes;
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

}  // namespace pc
