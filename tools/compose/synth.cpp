#include "tools/compose/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "support/failure.h"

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

// The lengths and times of one instrument's sample, in samples.
struct Plan {
  bool pitched, looped;
  size_t cycle;                    // one cycle of a pitched tone (0 unpitched)
  double f0;                       // the frequency at note C-2
  double modulationLength;         // one round of pwm and chorus: the loop
  size_t loopLength;               // pitched: whole cycles (0 unpitched)
  size_t attackEnd, holdEnd, envelopeEnd, noiseEnd, sweepEnd;
  size_t loopSearch;               // looped: where the search for the loop's start begins
  size_t total;                    // the samples rendered
};

Plan PlanSample(const Instrument& in) {
  const double rate = kSynthesisRate;
  Plan p{};
  p.pitched = in.freq == 0;
  p.looped = in.sustain > 0;
  p.cycle = p.pitched ? static_cast<size_t>(std::lround(rate / (kC0 * std::pow(2.0, in.octave)))) : 0;
  p.f0 = p.pitched ? rate / static_cast<double>(p.cycle) : in.freq;
  p.modulationLength = in.loopCycles * rate / p.f0;
  p.loopLength = p.pitched ? in.loopCycles * p.cycle : 0;

  p.attackEnd = Samples(in.attack);
  p.holdEnd = p.attackEnd + Samples(in.hold);
  p.envelopeEnd = p.holdEnd + Samples(in.decay);
  p.noiseEnd = in.noiseDecay > 0 ? p.attackEnd + Samples(in.noiseDecay) : 0;
  p.sweepEnd = in.sweepMs > 0 ? Samples(8 * in.sweepMs) : 0;  // e^-8: settled

  if (p.looped) {
    p.loopSearch = std::max({p.envelopeEnd, p.noiseEnd, p.sweepEnd}) + Samples(kSettleMs);
    p.loopSearch += p.loopSearch & 1;
    p.total = p.loopSearch + p.cycle + p.loopLength + kLoopTail;
  } else {
    p.total = std::max(p.envelopeEnd, p.noiseEnd);
  }
  return p;
}

// The oscillators' phases, sample by sample. After the sweep a pitched
// tone's phases are whole fractions of the loop, so that the loop repeats
// exactly.
class Phases {
 public:
  Phases(const Instrument& in, const Plan& plan)
      : in_(in),
        plan_(plan),
        chorusRatio_(in.chorus ? static_cast<double>(in.loopCycles + in.chorus) / in.loopCycles : 1.0) {}
  double chorusRatio() const { return chorusRatio_; }

  // Sample n's frequency, and the phases of the two oscillators.
  double Next(size_t n, double* p1, double* p2) {
    const double rate = kSynthesisRate;
    const double t = static_cast<double>(n) / rate;
    double f = plan_.f0;
    if (n < plan_.sweepEnd) f = plan_.f0 * std::pow(2.0, in_.sweepSemitones / 12.0 * std::exp(-t * 1000.0 / in_.sweepMs));
    if (n < plan_.sweepEnd || !plan_.pitched) {
      *p1 = phase1_;
      *p2 = phase2_;
      phase1_ = Frac(phase1_ + f / rate);
      phase2_ = Frac(phase2_ + f * chorusRatio_ / rate);
      phase1At_ = phase1_;
      phase2At_ = phase2_;
    } else {
      size_t k = n - plan_.sweepEnd;
      *p1 = Frac(phase1At_ + static_cast<double>(k % plan_.cycle) / static_cast<double>(plan_.cycle));
      size_t beats = static_cast<size_t>(in_.loopCycles + in_.chorus);
      *p2 = Frac(phase2At_ + static_cast<double>((k * beats) % plan_.loopLength) / static_cast<double>(plan_.loopLength));
    }
    return f;
  }

 private:
  const Instrument& in_;
  const Plan& plan_;
  const double chorusRatio_;
  double phase1_ = 0, phase2_ = 0;      // accumulated while the pitch sweeps
  double phase1At_ = 0, phase2At_ = 0;  // the phases where the sweep ended
};

// The pulse width at sample n, swung by the pwm once around per loop.
double PulseWidth(const Instrument& in, const Plan& plan, size_t n) {
  double lfoPosition = std::fmod(static_cast<double>(n) - static_cast<double>(plan.sweepEnd), plan.modulationLength);
  if (plan.pitched) {
    auto m = static_cast<long long>(n) - static_cast<long long>(plan.sweepEnd);
    auto len = static_cast<long long>(plan.loopLength);
    lfoPosition = static_cast<double>(((m % len) + len) % len);
  }
  return std::clamp(in.width + in.pwm * std::sin(kTwoPi * lfoPosition / plan.modulationLength), 0.02, 0.98);
}

// The envelopes at sample n: the tone's, and the noise layer's.
struct Envelopes {
  double tone, noise;
};

Envelopes EnvelopesAt(const Instrument& in, const Plan& plan, size_t n) {
  double attack = plan.attackEnd ? std::min(1.0, static_cast<double>(n) / static_cast<double>(plan.attackEnd)) : 1.0;
  double env;
  if (n < plan.holdEnd) {
    env = attack;
  } else if (n < plan.envelopeEnd) {
    env = DecayCurve(static_cast<double>(n - plan.holdEnd) / static_cast<double>(plan.envelopeEnd - plan.holdEnd),
                     in.sustain);
  } else {
    env = in.sustain;
  }
  double noiseEnv = env;
  if (in.noiseDecay > 0) {
    noiseEnv = n < plan.attackEnd ? attack
               : n < plan.noiseEnd
                   ? DecayCurve(static_cast<double>(n - plan.attackEnd) / static_cast<double>(plan.noiseEnd - plan.attackEnd), 0)
                   : 0;
  }
  return {env, noiseEnv};
}

// The one-pole filters: the low-pass moves from its start to its end
// frequency over the envelope's attack, hold and decay.
class Filters {
 public:
  Filters(const Instrument& in, const Plan& plan) : in_(in), plan_(plan) {}
  double Next(size_t n, double x) {
    const double rate = kSynthesisRate;
    if (in_.lowpass > 0) {
      double u = plan_.envelopeEnd ? std::min(1.0, static_cast<double>(n) / static_cast<double>(plan_.envelopeEnd)) : 1.0;
      double fc = in_.lowpass * std::pow(in_.lowpassEnd / in_.lowpass, u);
      double a = 1 - std::exp(-kTwoPi * fc / rate);
      low_ += a * (x - low_);
      x = low_;
    }
    if (in_.highpass > 0) {
      double a = 1 - std::exp(-kTwoPi * in_.highpass / rate);
      highLow_ += a * (x - highLow_);
      x -= highLow_;
    }
    return x;
  }

 private:
  const Instrument& in_;
  const Plan& plan_;
  double low_ = 0, highLow_ = 0;
};

// Every sample of the plan, before the loop is placed and the level set.
std::vector<double> Render(const Instrument& in, const Plan& plan) {
  Noise noise(in.name);
  Phases phases(in, plan);
  Filters filters(in, plan);
  std::vector<double> out(plan.total);
  for (size_t n = 0; n < plan.total; ++n) {
    double p1, p2;
    double f = phases.Next(n, &p1, &p2);
    double width = PulseWidth(in, plan, n);
    double dt = f / kSynthesisRate;
    double tone = Oscillator(in.wave, p1, dt, width, noise);
    if (in.chorus) tone = 0.5 * (tone + Oscillator(in.wave, p2, dt * phases.chorusRatio(), width, noise));
    tone *= in.wave == Wave::kNoise ? 1.0 : in.level;

    Envelopes env = EnvelopesAt(in, plan, n);
    double x = tone * env.tone + (in.noise > 0 ? in.noise * noise.Next() * env.noise : 0);
    out[n] = filters.Next(n, x);
  }
  return out;
}

// Where the loop begins: the sample nearest to zero, going up, within one
// cycle after everything has settled. Loop starts and lengths are even.
size_t FindLoopStart(const std::vector<double>& out, const Plan& plan) {
  size_t loopStart = 0;
  double best = 1e300;
  for (size_t n = plan.loopSearch; n < plan.loopSearch + plan.cycle; n += 2) {
    double score = std::abs(out[n]) + (out[n + 1] < out[n - 1] ? 1e6 : 0);
    if (score < best) {
      best = score;
      loopStart = n;
    }
  }
  return loopStart;
}

// A non-looping sample's last kFadeMs fade to silence.
void FadeOut(std::vector<double>& out, size_t total) {
  size_t fade = std::min(total, Samples(kFadeMs));
  for (size_t i = 0; i < fade; ++i) out[total - 1 - i] *= static_cast<double>(i) / static_cast<double>(fade);
}

// The first `total` values as 8-bit data whose loudest value is kPeak
// (`peak` the loudest of them, not 0), an even count.
std::vector<int8_t> Quantize(const std::vector<double>& out, size_t total, double peak) {
  std::vector<int8_t> data(total + (total & 1));
  for (size_t n = 0; n < total; ++n) {
    long v = std::lround(out[n] * kPeak / peak);
    data[n] = static_cast<int8_t>(std::clamp(v, -127L, 127L));
  }
  data[0] = data[1] = 0;  // common trackers idle on the first word
  return data;
}

[[noreturn]] void Refuse(const Instrument& in, const std::string& scoreName, const std::string& why) {
  throw support::Failure(scoreName + ":" + std::to_string(in.line) + ": instrument '" + in.name + "': " + why);
}

std::string TooLong(const char* what, size_t bytes) {
  return std::string(what) + std::to_string(bytes) + " bytes long; this player keeps at most " +
         std::to_string(kMaxSampleBytes);
}

}  // namespace

Sample Synthesize(const Instrument& in, const std::string& scoreName) {
  const Plan plan = PlanSample(in);
  if (plan.total > kMaxSampleBytes + 64) {
    Refuse(in, scoreName, TooLong("the sample would be ", plan.total));
  }
  std::vector<double> out = Render(in, plan);

  size_t total = plan.total, loopStart = 0;
  if (plan.looped) {
    loopStart = FindLoopStart(out, plan);
    total = loopStart + plan.loopLength + kLoopTail;
  } else {
    FadeOut(out, total);
  }

  double peak = 0;
  for (size_t n = 0; n < total; ++n) peak = std::max(peak, std::abs(out[n]));
  if (peak < 1e-9) {
    Refuse(in, scoreName, "the instrument is silent");
  }
  Sample s;
  s.name = in.name.substr(0, kMaxInstrumentName);
  s.volume = in.volume;
  s.data = Quantize(out, total, peak);
  if (plan.looped) {
    // The bytes after the loop repeat its beginning exactly.
    for (uint32_t i = 0; i < kLoopTail; ++i) s.data[loopStart + plan.loopLength + i] = s.data[loopStart + i];
    s.loopStart = static_cast<uint32_t>(loopStart);
    s.loopLength = static_cast<uint32_t>(plan.loopLength);
  }
  if (s.data.size() > kMaxSampleBytes) {
    Refuse(in, scoreName, TooLong("the sample is ", s.data.size()));
  }
  return s;
}

}  // namespace compose
