#include "tools/compose/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace compose {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kC0 = 16.351597831287414;  // hertz
constexpr double kSettleMs = 12;            // filters settle before a loop begins
constexpr double kFadeMs = 3;               // a non-looping sample's last moment fades out

// Deterministic noise: xorshift32 from a seed made of the instrument's name.
class Noise {
 public:
  explicit Noise(const std::string& name) {
    uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    state_ = h ? h : 1;
  }
  double Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_ / 2147483648.0 - 1.0;
  }

 private:
  uint32_t state_;
};

// The correction that smooths a step of height 2 at phase 0 (PolyBLEP).
double Blep(double phase, double dt) {
  if (phase < dt) {
    double t = phase / dt;
    return t + t - t * t - 1;
  }
  if (phase > 1 - dt) {
    double t = (phase - 1) / dt;
    return t * t + t + t + 1;
  }
  return 0;
}

double Frac(double x) { return x - std::floor(x); }

double Oscillator(Wave wave, double phase, double dt, double width, Noise& noise) {
  switch (wave) {
    case Wave::kSine:
      return std::sin(kTwoPi * phase);
    case Wave::kTriangle:
      return phase < 0.25 ? 4 * phase : phase < 0.75 ? 2 - 4 * phase : 4 * phase - 4;
    case Wave::kSaw:
      return 2 * phase - 1 - Blep(phase, dt);
    case Wave::kPulse: {
      double v = phase < width ? 1.0 : -1.0;
      v += Blep(phase, dt) - Blep(Frac(phase - width), dt);
      return v - (2 * width - 1);  // no offset
    }
    case Wave::kNoise:
      return noise.Next();
  }
  return 0;
}

// Falls from 1 to `to` over u = 0..1, quickly at first, reaching `to` exactly.
double DecayCurve(double u, double to) {
  constexpr double k = 5;
  if (u >= 1) return to;
  double shape = (std::exp(-k * u) - std::exp(-k)) / (1 - std::exp(-k));
  return to + (1 - to) * shape;
}

size_t Samples(double ms) { return static_cast<size_t>(std::ceil(ms * kSynthesisRate / 1000.0)); }

}  // namespace

bool Synthesize(const Instrument& in, Sample* sample, std::string* error) {
  const double rate = kSynthesisRate;
  const bool pitched = in.freq == 0;
  const bool looped = in.sustain > 0;
  const size_t cycle = pitched ? static_cast<size_t>(std::lround(rate / (kC0 * std::pow(2.0, in.octave)))) : 0;
  const double f0 = pitched ? rate / static_cast<double>(cycle) : in.freq;
  // The length of one round of the modulations (pwm, chorus): the loop.
  const double modulationLength = in.loopCycles * rate / f0;
  const size_t loopLength = pitched ? in.loopCycles * cycle : 0;

  const size_t attackEnd = Samples(in.attack);
  const size_t holdEnd = attackEnd + Samples(in.hold);
  const size_t envelopeEnd = holdEnd + Samples(in.decay);
  const size_t noiseEnd = in.noiseDecay > 0 ? attackEnd + Samples(in.noiseDecay) : 0;
  const size_t sweepEnd = in.sweepMs > 0 ? Samples(8 * in.sweepMs) : 0;  // e^-8: settled

  size_t total = 0, loopSearch = 0;
  if (looped) {
    loopSearch = std::max({envelopeEnd, noiseEnd, sweepEnd}) + Samples(kSettleMs);
    loopSearch += loopSearch & 1;
    total = loopSearch + cycle + loopLength + kLoopTail;
  } else {
    total = std::max(envelopeEnd, noiseEnd);
  }
  if (total > kMaxSampleBytes + 64) {
    *error = "the sample would be " + std::to_string(total) + " bytes long; this player keeps at most " +
             std::to_string(kMaxSampleBytes);
    return false;
  }

  Noise noise(in.name);
  std::vector<double> out(total);
  double phase1 = 0, phase2 = 0;         // accumulated while the pitch sweeps
  double phase1At = 0, phase2At = 0;     // the phases where the sweep ended
  const double chorusRatio = in.chorus ? static_cast<double>(in.loopCycles + in.chorus) / in.loopCycles : 1.0;
  double low = 0, highLow = 0;
  for (size_t n = 0; n < total; ++n) {
    const double t = static_cast<double>(n) / rate;
    // Pitch and phases. After the sweep a pitched tone's phases are whole
    // fractions of the loop, so that the loop repeats exactly.
    double f = f0;
    if (n < sweepEnd) f = f0 * std::pow(2.0, in.sweepSemitones / 12.0 * std::exp(-t * 1000.0 / in.sweepMs));
    double p1, p2;
    if (n < sweepEnd || !pitched) {
      p1 = phase1;
      p2 = phase2;
      phase1 = Frac(phase1 + f / rate);
      phase2 = Frac(phase2 + f * chorusRatio / rate);
      phase1At = phase1;
      phase2At = phase2;
    } else {
      size_t k = n - sweepEnd;
      p1 = Frac(phase1At + static_cast<double>(k % cycle) / static_cast<double>(cycle));
      size_t beats = static_cast<size_t>(in.loopCycles + in.chorus);
      p2 = Frac(phase2At + static_cast<double>((k * beats) % loopLength) / static_cast<double>(loopLength));
    }
    double lfoPosition = std::fmod(static_cast<double>(n) - static_cast<double>(sweepEnd), modulationLength);
    if (pitched) {
      auto m = static_cast<long long>(n) - static_cast<long long>(sweepEnd);
      auto len = static_cast<long long>(loopLength);
      lfoPosition = static_cast<double>(((m % len) + len) % len);
    }
    double width = std::clamp(in.width + in.pwm * std::sin(kTwoPi * lfoPosition / modulationLength), 0.02, 0.98);
    double dt = f / rate;
    double tone = Oscillator(in.wave, p1, dt, width, noise);
    if (in.chorus) tone = 0.5 * (tone + Oscillator(in.wave, p2, dt * chorusRatio, width, noise));
    tone *= in.wave == Wave::kNoise ? 1.0 : in.level;

    // Envelopes.
    double attack = attackEnd ? std::min(1.0, static_cast<double>(n) / static_cast<double>(attackEnd)) : 1.0;
    double env;
    if (n < holdEnd) {
      env = attack;
    } else if (n < envelopeEnd) {
      env = DecayCurve(static_cast<double>(n - holdEnd) / static_cast<double>(envelopeEnd - holdEnd), in.sustain);
    } else {
      env = in.sustain;
    }
    double noiseEnv = env;
    if (in.noiseDecay > 0) {
      noiseEnv = n < attackEnd ? attack : n < noiseEnd ? DecayCurve(static_cast<double>(n - attackEnd) / static_cast<double>(noiseEnd - attackEnd), 0) : 0;
    }
    double x = tone * env + (in.noise > 0 ? in.noise * noise.Next() * noiseEnv : 0);

    // Filters: the low-pass moves from its start to its end frequency over
    // the envelope's attack, hold and decay.
    if (in.lowpass > 0) {
      double u = envelopeEnd ? std::min(1.0, static_cast<double>(n) / static_cast<double>(envelopeEnd)) : 1.0;
      double fc = in.lowpass * std::pow(in.lowpassEnd / in.lowpass, u);
      double a = 1 - std::exp(-kTwoPi * fc / rate);
      low += a * (x - low);
      x = low;
    }
    if (in.highpass > 0) {
      double a = 1 - std::exp(-kTwoPi * in.highpass / rate);
      highLow += a * (x - highLow);
      x -= highLow;
    }
    out[n] = x;
  }

  // Where the loop begins: the sample nearest to zero, going up, within one
  // cycle after everything has settled. Loop starts and lengths are even.
  size_t loopStart = 0;
  if (looped) {
    double best = 1e300;
    for (size_t n = loopSearch; n < loopSearch + cycle; n += 2) {
      double score = std::abs(out[n]) + (out[n + 1] < out[n - 1] ? 1e6 : 0);
      if (score < best) {
        best = score;
        loopStart = n;
      }
    }
    total = loopStart + loopLength + kLoopTail;
  } else {
    size_t fade = std::min(total, Samples(kFadeMs));
    for (size_t i = 0; i < fade; ++i) out[total - 1 - i] *= static_cast<double>(i) / static_cast<double>(fade);
  }

  // Normalize so that the loudest value is kPeak.
  double peak = 0;
  for (size_t n = 0; n < total; ++n) peak = std::max(peak, std::abs(out[n]));
  if (peak < 1e-9) {
    *error = "the instrument is silent";
    return false;
  }
  Sample s;
  s.name = in.name.substr(0, kMaxInstrumentName);
  s.volume = in.volume;
  s.data.resize(total + (total & 1));
  for (size_t n = 0; n < total; ++n) {
    long v = std::lround(out[n] * kPeak / peak);
    s.data[n] = static_cast<int8_t>(std::clamp(v, -127L, 127L));
  }
  s.data[0] = s.data[1] = 0;  // common trackers idle on the first word
  if (looped) {
    // The bytes after the loop repeat its beginning exactly.
    for (uint32_t i = 0; i < kLoopTail; ++i) s.data[loopStart + loopLength + i] = s.data[loopStart + i];
    s.loopStart = static_cast<uint32_t>(loopStart);
    s.loopLength = static_cast<uint32_t>(loopLength);
  }
  if (s.data.size() > kMaxSampleBytes) {
    *error = "the sample is " + std::to_string(s.data.size()) + " bytes long; this player keeps at most " +
             std::to_string(kMaxSampleBytes);
    return false;
  }
  *sample = std::move(s);
  return true;
}

}  // namespace compose
