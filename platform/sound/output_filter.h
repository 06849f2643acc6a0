// The analog stage between a device's output and the ear, as digital
// sections at the output rate: what the speaker cone, the card's output
// amplifier or the DAC's resistor network and cable let through, followed
// by DC blocking, so that a device resting at any level is silent and
// starting or stopping makes only the click the hardware makes.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

enum class OutputStage : uint8_t {
  kSpeakerCone,   // the PC's small speaker: third-order high-pass 120 Hz, low-pass 4.3 kHz
  kSoundBlaster,  // Sound Blaster 2.0 direct DAC output: first-order low-pass 4.8 kHz
  kLineDac,       // a resistor DAC on a port: flat, second-order low-pass 9 kHz
};

// Corner frequencies of the stages, in Hz (each the -3 dB point).
constexpr double kSpeakerHighPassHz = 120;
constexpr double kSpeakerLowPassHz = 4300;
constexpr double kSoundBlasterLowPassHz = 4800;
constexpr double kLineDacLowPassHz = 9000;
// The DC blocker every stage ends in: one pole, far below anything heard.
constexpr double kDcBlockerHz = 7;

// One section, second order or (b2 = a2 = 0) first, in transposed direct form II.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double s1 = 0, s2 = 0;
  double Run(double x) {
    double y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
  }
};

// Designs at the output rate. High-passes by the bilinear transform with the
// corner prewarped (exact where they matter, far below the Nyquist rate);
// low-passes with the analog poles mapped exactly (z = e^(sT)) and the zero
// placed so that the gain at DC and at the Nyquist rate equals the analog
// one, which keeps the response above the corner close to the analog
// filter's instead of falling to nothing at 24 kHz.
Biquad HighPass1(double hz);
Biquad HighPass2(double hz, double q);
Biquad LowPass1(double hz);
Biquad LowPass2(double hz, double q);

class OutputFilter {
 public:
  explicit OutputFilter(OutputStage stage);
  double Run(double x) {
    for (int i = 0; i < count_; ++i) x = sections_[i].Run(x);
    return x;
  }
  // Sets to 0 every state that has decayed below 1e-20, so that a long
  // silence never runs on denormal numbers; called at fixed sample indices.
  void FlushTiny();

 private:
  std::array<Biquad, 5> sections_;
  int count_ = 0;
};

}  // namespace pc
