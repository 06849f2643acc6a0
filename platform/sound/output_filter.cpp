#include "platform/sound/output_filter.h"

#include <cmath>
#include <stdexcept>

#include "platform/sound/blip.h"
#include "platform/sound/exact_math.h"

namespace pc {

namespace {

using sound_math::kPi;
constexpr double kRate = kSoundRate;
// Q of the second-order section of a Butterworth filter: 1 in the third
// order (beside a first-order section at the same corner), 1/sqrt 2 in the second.
constexpr double kButterworth3Q = 1.0;
constexpr double kButterworth2Q = 0.70710678118654752;

double Prewarped(double hz) { return sound_math::Tangent(kPi * hz / kRate); }

}  // namespace

Biquad HighPass1(double hz) {
  double k = Prewarped(hz);
  Biquad s;
  s.b0 = 1 / (1 + k);
  s.b1 = -s.b0;
  s.a1 = (k - 1) / (k + 1);
  return s;
}

Biquad HighPass2(double hz, double q) {
  double k = Prewarped(hz);
  double norm = 1 / (1 + k / q + k * k);
  Biquad s;
  s.b0 = norm;
  s.b1 = -2 * norm;
  s.b2 = norm;
  s.a1 = 2 * (k * k - 1) * norm;
  s.a2 = (1 - k / q + k * k) * norm;
  return s;
}

Biquad LowPass1(double hz) {
  double pole = sound_math::Exp(-2 * kPi * hz / kRate);
  double x = kRate / 2 / hz;  // the Nyquist rate in corner frequencies
  double nyquistGain = 1 / std::sqrt(1 + x * x);
  Biquad s;
  s.a1 = -pole;
  // Gain 1 at DC: b0 + b1 = 1 - pole; at z = -1: b0 - b1 = gain * (1 + pole).
  s.b0 = ((1 - pole) + nyquistGain * (1 + pole)) / 2;
  s.b1 = ((1 - pole) - nyquistGain * (1 + pole)) / 2;
  return s;
}

Biquad LowPass2(double hz, double q) {
  // Poles at w0 (-zeta +- j sqrt(1 - zeta^2)), zeta = 1 / 2Q below 1.
  double w0 = 2 * kPi * hz / kRate;
  double zeta = 1 / (2 * q);
  double r = sound_math::Exp(-zeta * w0);
  Biquad s;
  s.a1 = -2 * r * sound_math::Cosine(w0 * std::sqrt(1 - zeta * zeta));
  s.a2 = r * r;
  double x = kRate / 2 / hz;
  double nyquistGain = 1 / std::sqrt((1 - x * x) * (1 - x * x) + (x / q) * (x / q));
  double dc = 1 + s.a1 + s.a2;
  double nyquist = (1 - s.a1 + s.a2) * nyquistGain;
  s.b0 = (dc + nyquist) / 2;
  s.b1 = (dc - nyquist) / 2;
  return s;
}

OutputFilter::OutputFilter(OutputStage stage) : stage_(stage) {
  auto add = [this](const Biquad& s) { sections_[count_++] = s; };
  switch (stage) {
    case OutputStage::kSpeakerCone:
      // Third-order Butterworth both ways: the cone's stiffness below, its mass above.
      add(HighPass1(kSpeakerHighPassHz));
      add(HighPass2(kSpeakerHighPassHz, kButterworth3Q));
      add(LowPass1(kSpeakerLowPassHz));
      add(LowPass2(kSpeakerLowPassHz, kButterworth3Q));
      break;
    case OutputStage::kSoundBlaster:
      add(LowPass1(kSoundBlasterLowPassHz));
      break;
    case OutputStage::kLineDac:
      add(LowPass2(kLineDacLowPassHz, kButterworth2Q));
      break;
  }
  add(HighPass1(kDcBlockerHz));
  // Run holds each stage's sections by order: they must be what it says.
  const bool firstOrders[3][5] = {{true, false, true, false, true}, {true, true}, {false, true}};
  for (int i = 0; i < count_; ++i) {
    if (sections_[i].firstOrder() != firstOrders[static_cast<int>(stage)][i]) {
      throw std::logic_error("an output stage's section is not of the order its filter runs");
    }
  }
}

}  // namespace pc
