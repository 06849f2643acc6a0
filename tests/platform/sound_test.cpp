// The sound devices on the port bus and what a listener hears from them:
// band-limited synthesis, each device's output stage, the Sound Blaster's
// DSP protocol, the DAC latches, and a stream that is the same bits however
// it is rendered. Devices are driven as the player drives them, one output
// sample every 98 timer clocks (12175 per second), and the 48 kHz output is
// measured with a flat-top-windowed DFT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/machine.h"
#include "platform/sound/blip_steps.h"
#include "player/mixer/mixer.h"

namespace pc {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr Ticks kSamplePeriod = player::kTimerDivisor;
constexpr double kPlayerRate = player::kInterruptsPerSecond;
constexpr uint16_t kDacPort = 0x0300;
constexpr uint16_t kParallelBase = 0x0378;
constexpr size_t kWindow = 32768;  // analysed samples, 0.68 s
constexpr double kBinHz = static_cast<double>(kSoundRate) / kWindow;

double Db(double ratio) { return 20 * std::log10(ratio); }
double Sinc(double x) { return x == 0 ? 1 : std::sin(kPi * x) / (kPi * x); }

// ---------------------------------------------------------------- analysis

double FlatTop(size_t i, size_t n) {
  double t = 2 * kPi * static_cast<double>(i) / static_cast<double>(n);
  return 0.21557895 - 0.41663158 * std::cos(t) + 0.277263158 * std::cos(2 * t) - 0.083578947 * std::cos(3 * t) +
         0.006947368 * std::cos(4 * t);
}

void Fft(std::vector<std::complex<double>>& a) {
  size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    std::complex<double> step = std::polar(1.0, -2 * kPi / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < len / 2; ++k, w *= step) {
        std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// The peak amplitude, in sample units, of the sinusoid at each bin.
struct Spectrum {
  std::vector<double> amplitude;

  explicit Spectrum(const std::vector<double>& x) {
    std::vector<std::complex<double>> a(x.size());
    double sum = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      double w = FlatTop(i, x.size());
      sum += w;
      a[i] = x[i] * w;
    }
    Fft(a);
    amplitude.resize(x.size() / 2);
    for (size_t k = 0; k < amplitude.size(); ++k) amplitude[k] = 2 * std::abs(a[k]) / sum;
    amplitude[0] /= 2;  // DC: the mean
  }
  // The flat-top window reads any sinusoid's amplitude within 0.01 dB at its nearest bin.
  double At(double hz) const {
    size_t k = static_cast<size_t>(std::lround(hz / kBinHz));
    return std::max({amplitude[k - 1], amplitude[k], amplitude[k + 1]});
  }
  double mean() const { return amplitude[0]; }
  // The strongest component from 20 Hz to 20 kHz farther than 10 Hz from
  // every frequency in `expected`, and where it is.
  double StrongestOther(const std::vector<double>& expected, double* where) const {
    double best = 0;
    for (size_t k = static_cast<size_t>(20 / kBinHz); k < static_cast<size_t>(20000 / kBinHz); ++k) {
      double hz = static_cast<double>(k) * kBinHz;
      bool known = false;
      for (double e : expected) known = known || std::fabs(hz - e) < 10;
      if (!known && amplitude[k] > best) {
        best = amplitude[k];
        *where = hz;
      }
    }
    return best;
  }
};

// The analog responses the output stages stand for: Butterworth magnitudes.
double LowPass(double hz, double corner, int order) { return 1 / std::sqrt(1 + std::pow(hz / corner, 2 * order)); }
double HighPass(double hz, double corner, int order) { return 1 / std::sqrt(1 + std::pow(corner / hz, 2 * order)); }

// ---------------------------------------------------------------- devices

enum class Device { kSpeaker, kSoundBlaster, kByteDac, kParallelDac };

const char* Name(Device d) {
  switch (d) {
    case Device::kSpeaker:
      return "speaker";
    case Device::kSoundBlaster:
      return "Sound Blaster";
    case Device::kByteDac:
      return "8-bit DAC";
    case Device::kParallelDac:
      return "parallel DAC";
  }
  return "?";
}

double StageGain(Device d, double hz) {
  switch (d) {
    case Device::kSpeaker:
      return HighPass(hz, 120, 3) * LowPass(hz, 4300, 3);
    case Device::kSoundBlaster:
      return LowPass(hz, 4800, 1);
    default:
      return LowPass(hz, 9000, 2);
  }
}

MachineConfig SoundConfig() {
  MachineConfig config;
  config.dacPort = kDacPort;
  config.parallelDacBase = kParallelBase;
  return config;
}

void WaitForDsp() {
  for (int i = 0; i < player::kDspReadyPolls && (In8(kDspWritePort) & kDspBusyBit); ++i) {
  }
}

// A machine with every sound device, driven as the player drives them.
struct Rig {
  Machine machine{SoundConfig()};
  MachineScope scope{machine};

  // No BIOS tick: its interrupt would move a write by a clock now and then.
  Rig() { DisableInterrupts(); }

  // The device set-up the player does before its first sample.
  void Configure(Device d) {
    switch (d) {
      case Device::kSpeaker:
        Out8(kPitControlPort, player::kTimer2OneShotWord);
        Out8(kPitChannel2Port, static_cast<uint8_t>(player::kSpeakerFirstCount));
        Out8(kPitChannel2Port, static_cast<uint8_t>(player::kSpeakerFirstCount >> 8));
        Out8(kPitControlPort, player::kTimer2OneShotLow);
        Out8(kSystemControlPort, static_cast<uint8_t>(In8(kSystemControlPort) | player::kSpeakerBits));
        break;
      case Device::kSoundBlaster:
        ResetDsp();
        Out8(kDspWritePort, kDspSpeakerOn);
        break;
      case Device::kParallelDac:
        Out8(kParallelBase + kParallelControlOffset, kParallelHighLatchBit);
        break;
      case Device::kByteDac:
        break;
    }
  }

  static void ResetDsp() {
    Out8(kDspResetPort, kDspResetLineBit);
    DelayMicroseconds(10);
    Out8(kDspResetPort, 0);
    DelayMicroseconds(200);
    EXPECT_EQ(In8(kDspReadDataPort), kDspResetAnswer);
  }

  // One output sample as the player's output step writes it: v is the mixed
  // value, 0..1020, 512 silence.
  static void Write(Device d, uint16_t v) {
    switch (d) {
      case Device::kSpeaker:
        Out8(kPitChannel2Port, static_cast<uint8_t>((v >> 4) + 3));
        break;
      case Device::kByteDac:
        Out8(kDacPort, static_cast<uint8_t>(v >> 2));
        break;
      case Device::kParallelDac:
        Out8(kParallelBase + kParallelDataOffset, static_cast<uint8_t>((v & 3) << 6));
        Out8(kParallelBase + kParallelControlOffset, kParallelLowLatchBit);
        Out8(kParallelBase + kParallelDataOffset, static_cast<uint8_t>(v >> 2));
        Out8(kParallelBase + kParallelControlOffset, kParallelHighLatchBit);
        break;
      case Device::kSoundBlaster:
        WaitForDsp();
        Out8(kDspWritePort, kDspDirectOutput);
        WaitForDsp();
        Out8(kDspWritePort, static_cast<uint8_t>(v >> 2));
        break;
    }
  }

  // `count` samples, one every 98 clocks from the next multiple of 98 on.
  void Play(Device d, const std::function<uint16_t(int)>& value, int count) {
    Ticks start = (machine.now() / kSamplePeriod + 1) * kSamplePeriod;
    for (int i = 0; i < count; ++i) {
      machine.AdvanceTo(start + static_cast<Ticks>(i) * kSamplePeriod);
      Write(d, value(i));
    }
  }

  std::vector<int16_t> Take() {
    machine.sound().RenderTo(machine.now());
    std::vector<int16_t> out;
    machine.sound().TakeSamples(&out);
    return out;
  }

  // The last kWindow samples produced so far, as doubles.
  std::vector<double> Tail() {
    std::vector<int16_t> all = Take();
    EXPECT_GE(all.size(), kWindow);
    return std::vector<double>(all.end() - kWindow, all.end());
  }
};

std::function<uint16_t(int)> Sine(double hz) {
  return
      [=](int i) { return static_cast<uint16_t>(512 + std::lround(508 * std::sin(2 * kPi * hz * i / kPlayerRate))); };
}
uint16_t Silence(int) { return 512; }

// 0.2 s to settle, then the window.
constexpr int kSettleSamples = 2435;
constexpr int kPlayedSamples = kSettleSamples + static_cast<int>(kWindow * kPlayerRate / kSoundRate) + 100;

// ---------------------------------------------------------------- synthesis

TEST(SoundBlip, SquareWaveKeepsItsHarmonicsAndFoldsNothingBack) {
  // A 0/1 square wave from exact clock times: odd harmonics at 2/(n pi)
  // unchanged up to 19 kHz; the harmonics above 29 kHz, which a naive
  // sampler would fold into the band, 90 dB under the fundamental.
  for (Ticks half : {Ticks{137}, Ticks{1000}, Ticks{29}}) {
    SCOPED_TRACE(half);
    BlipBuffer blip;
    std::vector<double> out(kWindow + 4000);
    double level = 0;
    for (Ticks t = 0; SamplesBefore(t) < out.size() - BlipBuffer::kTaps; t += half) {
      blip.AddStep(t, level ? -1 : 1);
      level = 1 - level;
    }
    blip.Read(out.data(), out.size() - BlipBuffer::kTaps);
    Spectrum s(std::vector<double>(out.begin() + 2000, out.begin() + 2000 + kWindow));
    double f0 = kPitClockHz / (2.0 * static_cast<double>(half));
    std::vector<double> harmonics;
    for (int n = 1; n * f0 < 24000; n += 2) {
      harmonics.push_back(n * f0);
      if (n * f0 < 19000) {
        EXPECT_NEAR(Db(s.At(n * f0) * n * kPi / 2), 0, 0.02) << "harmonic " << n;
      }
    }
    double where = 0;
    EXPECT_LT(Db(s.StrongestOther(harmonics, &where) / (2 / kPi)), -90) << where << " Hz";
  }
}

TEST(SoundBlip, AStepIsCausalCentredAfterTheFixedDelayAndSettlesExactly) {
  for (Ticks t : {Ticks{1000}, Ticks{1012}, Ticks{1024}, Ticks{1036}}) {
    SCOPED_TRACE(t);
    BlipBuffer blip;
    blip.AddStep(t, 1);
    std::vector<double> out(200);
    blip.Read(out.data(), out.size());
    double position = static_cast<double>(t) * kSoundRate / kPitClockHz;
    auto first = static_cast<size_t>(position) + 1;
    for (size_t n = 0; n < first; ++n) EXPECT_EQ(out[n], 0) << n;
    for (size_t n = first + BlipBuffer::kTaps; n < out.size(); ++n) EXPECT_NEAR(out[n], 1, 1e-12) << n;
    // The centroid of the sample-to-sample differences (each one sample's
    // integral of the impulse, so half a sample late) is the step's time
    // plus the fixed delay: a phase error of the table would show here.
    double moment = 0, sum = 0;
    for (size_t n = 1; n < out.size(); ++n) {
      moment += static_cast<double>(n) * (out[n] - out[n - 1]);
      sum += out[n] - out[n - 1];
    }
    EXPECT_NEAR(moment / sum, position + BlipBuffer::kDelaySamples + 0.5, 1e-3);
  }
}

// Steps added all at once (on a 512-bit unit, through the registers'
// window) give the levels the plain additions give, one step after another,
// bit for bit: steps a few samples apart, in the same sample, and far
// apart, read in slices that cut through their taps.
TEST(SoundBlip, AddingStepsAtOnceGivesThePlainAdditionsLevels) {
  std::vector<BlipStep> steps;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525 + 1013904223; };
  Ticks t = 3;
  for (int i = 0; i < 4000; ++i) {
    uint32_t r = next();
    t += r % 8 == 0 ? 1 + r % 5000 : r % 8 == 1 ? 0 : 1 + r % 60;
    double delta = r % 3 == 0 ? (r & 0x100 ? 1.0 : -1.0) : static_cast<double>(static_cast<int32_t>(next())) / 7e8;
    steps.push_back({t, delta});
  }
  const size_t samples = SamplesBefore(t) + 2 * BlipBuffer::kTaps;
  // The plain additions into a buffer of every sample, then integrated.
  std::vector<double> deltas(samples + BlipBuffer::kTaps, 0.0);
  blip_steps::AddToBufferBody(kBlipStepTable, steps.data(), steps.size(), 0, ~size_t{0}, deltas.data());
  std::vector<double> plain(samples);
  double level = 0;
  for (size_t n = 0; n < samples; ++n) plain[n] = level += deltas[n];
  // The buffer's, a slice of steps at a time, each read as far as its last.
  BlipBuffer blip;
  std::vector<double> read;
  size_t at = 0;
  while (at < steps.size()) {
    size_t count = std::min<size_t>(steps.size() - at, 1 + next() % 300);
    blip.AddSteps(steps.data() + at, count);
    at += count;
    size_t upTo = at < steps.size() ? SamplesBefore(steps[at - 1].time) : samples;
    std::vector<double> out(upTo - blip.position());
    blip.Read(out.data(), out.size());
    read.insert(read.end(), out.begin(), out.end());
  }
  ASSERT_EQ(read.size(), samples);
  EXPECT_EQ(std::memcmp(read.data(), plain.data(), samples * sizeof(double)), 0);
}

// ---------------------------------------------------------------- output stages

// The step response of each device, as its frequency response: the stage
// the hardware puts between the device and the ear, and DC blocking.
TEST(SoundStage, FullScaleStepShowsEachStageAndSettlesToZero) {
  struct Point {
    double hz, db, tolerance;
  };
  struct Case {
    Device device;
    std::vector<Point> response;
  };
  const Case cases[] = {
      {Device::kSpeaker,
       {{60, -18.1, 0.3},
        {120, -3.0, 0.2},
        {1000, 0, 0.1},
        {4300, -3.0, 0.3},
        {8600, -18.1, 1.0},
        {12175, -27.1, 1.5}}},
      // The DC blocker's corner lies between 5 and 10 Hz.
      {Device::kSoundBlaster,
       {{2, -11.3, 3.0}, {20, -0.6, 0.4}, {1000, -0.2, 0.1}, {4800, -3.0, 0.3}, {9600, -7.0, 0.8}}},
      {Device::kByteDac, {{2, -11.3, 3.0}, {20, -0.6, 0.4}, {1000, 0, 0.1}, {9000, -3.0, 0.4}, {18000, -12.3, 1.5}}},
      {Device::kParallelDac, {{1000, 0, 0.1}, {9000, -3.0, 0.4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.device));
    Rig rig;
    if (c.device == Device::kSoundBlaster) rig.Configure(c.device);
    rig.machine.AdvanceTo(TicksFromMilliseconds(10));
    double step = 1;
    switch (c.device) {
      case Device::kSpeaker:
        Out8(kSystemControlPort, kSpeakerDataBit);  // timer 2 gated off holds its output high
        break;
      case Device::kSoundBlaster:
        WaitForDsp();
        Out8(kDspWritePort, kDspDirectOutput);
        WaitForDsp();
        Out8(kDspWritePort, 0xFF);
        step = 127 / 128.0;
        break;
      case Device::kByteDac:
        Out8(kDacPort, 0xFF);
        step = 127 / 128.0;
        break;
      case Device::kParallelDac:
        Out8(kParallelBase + kParallelDataOffset, 0xC0);
        Out8(kParallelBase + kParallelControlOffset, kParallelLowLatchBit);
        Out8(kParallelBase + kParallelDataOffset, 0xFF);
        Out8(kParallelBase + kParallelControlOffset, kParallelHighLatchBit);
        step = 511 / 512.0;
        break;
    }
    rig.machine.AdvanceTo(rig.machine.now() + TicksFromMilliseconds(1500));
    std::vector<int16_t> out = rig.Take();
    ASSERT_GT(out.size(), 65536u);
    // -6 dBFS for a full-scale swing, the stage's overshoot within 16 bits.
    int peak = 0;
    for (int16_t v : out) peak = std::max(peak, std::abs(int{v}));
    EXPECT_GT(peak, 0.9 * step * kFullScaleSample);
    EXPECT_LT(peak, 1.2 * step * kFullScaleSample);
    EXPECT_LE(std::abs(out.back()), 1);  // DC blocked
    // The differences of the step response are the impulse response seen
    // through one sample's hold: divide that sinc out.
    std::vector<double> impulse(out.size());
    for (size_t n = 1; n < out.size(); ++n) impulse[n] = out[n] - out[n - 1];
    for (const Point& p : c.response) {
      std::complex<double> sum = 0;
      std::complex<double> rotate = std::polar(1.0, -2 * kPi * p.hz / kSoundRate), w = 1;
      for (double d : impulse) {
        sum += d * w;
        w *= rotate;
      }
      double gain = std::abs(sum) / (step * kFullScaleSample * Sinc(p.hz / kSoundRate));
      EXPECT_NEAR(Db(gain), p.db, p.tolerance) << p.hz << " Hz";
    }
  }
}

// ---------------------------------------------------------------- tones

// A full-scale sine through each device as the player writes it: the
// fundamental at the level the device and its stage give, no DC, and
// besides what the hardware itself makes (a DAC's held-sample images around
// 12175 Hz; the speaker's pulse carrier with its sidebands and the pulse
// width modulation's harmonics) nothing: aliases of the synthesis would
// stand out here (a naive sampler leaves them at -41 dB for a DAC, -11 dB
// for the speaker).
TEST(SoundDevices, SineComesOutAtItsLevelWithOnlyTheHardwaresOwnProducts) {
  struct Case {
    Device device;
    double hz;
    double otherBelowDb;  // everything else at least this far under the fundamental
  };
  const Case cases[] = {
      {Device::kByteDac, 440, 60},      {Device::kByteDac, 1000, 60},     {Device::kParallelDac, 440, 70},
      {Device::kParallelDac, 1000, 70}, {Device::kSoundBlaster, 440, 60}, {Device::kSoundBlaster, 1000, 60},
      {Device::kSpeaker, 440, 45},      {Device::kSpeaker, 1000, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Name(c.device)) + " " + std::to_string(c.hz));
    Rig rig;
    rig.Configure(c.device);
    rig.Play(c.device, Sine(c.hz), kPlayedSamples);
    Spectrum s(rig.Tail());
    double hold = Sinc(c.hz / kPlayerRate);
    // The DACs swing 508/512 of full scale; the speaker's pulse keeps the
    // cone driven for 98 - count clocks, count = v/16 + 3, so its average
    // level swings by 508 / (16 * 98).
    double swing = c.device == Device::kSpeaker ? 508.0 / (16 * kSamplePeriod) : 508.0 / 512;
    double expected = swing * hold * StageGain(c.device, c.hz) * kFullScaleSample;
    double fundamental = s.At(c.hz);
    EXPECT_NEAR(Db(fundamental / expected), 0, 0.15);
    EXPECT_LT(std::fabs(s.mean()), 2.0);
    std::vector<double> known{c.hz};
    if (c.device == Device::kSpeaker) {
      for (int m = -12; m <= 12; ++m) {
        known.push_back(std::fabs(m * c.hz));
        known.push_back(kPlayerRate + m * c.hz);
      }
    } else {
      known.push_back(kPlayerRate - c.hz);
      known.push_back(kPlayerRate + c.hz);
      // The held-sample image: the hold's sinc and the stage, as on the hardware.
      double image = kPlayerRate - c.hz;
      double expectedImage =
          expected * Sinc(image / kPlayerRate) / hold * StageGain(c.device, image) / StageGain(c.device, c.hz);
      EXPECT_NEAR(Db(s.At(image) / expectedImage), 0, 1.5);
    }
    double where = 0;
    EXPECT_LT(Db(s.StrongestOther(known, &where) / fundamental), -c.otherBelowDb) << where << " Hz";
  }
}

TEST(SoundDevices, SilenceIsExactlyZeroAndTheSpeakerOnlyKeepsItsCarrier) {
  Rig rig;
  for (Device d : {Device::kByteDac, Device::kParallelDac, Device::kSoundBlaster}) {
    SCOPED_TRACE(Name(d));
    rig.Configure(d);
    rig.Play(d, Silence, 2000);
    for (int16_t v : rig.Take()) ASSERT_EQ(v, 0);
  }
  // The speaker at count 35 keeps its cone driven 63 of 98 clocks: a pulse
  // train at 12175 Hz whose fundamental, 2/pi sin(pi 63/98), comes through
  // the cone's low-pass; beside it nothing above a tenth of the last bit
  // once the start's thump has died.
  rig.Configure(Device::kSpeaker);
  rig.Play(Device::kSpeaker, Silence, kPlayedSamples);
  Spectrum s(rig.Tail());
  double carrier = 2 / kPi * std::sin(kPi * 63 / kSamplePeriod) * kFullScaleSample * StageGain(Device::kSpeaker, kPlayerRate);
  EXPECT_NEAR(Db(s.At(kPlayerRate) / carrier), 0, 1.5);
  double where = 0;
  EXPECT_LT(s.StrongestOther({kPlayerRate}, &where), 0.1) << where << " Hz";
}

TEST(SoundDevices, SpeakerSquareWaveFollowsTheGateAndDataBits) {
  // Timer 2 in mode 3 at count 2712: a 440 Hz square wave, heard only while
  // port 0x61 has both the gate (bit 0) and the speaker data (bit 1) set.
  constexpr uint16_t kCount = 2712;
  const double hz = static_cast<double>(kPitClockHz) / kCount;
  constexpr uint8_t kBoth = kTimer2GateBit | kSpeakerDataBit;
  for (uint8_t bits : {uint8_t{0}, kTimer2GateBit, kSpeakerDataBit, kBoth}) {
    SCOPED_TRACE(int{bits});
    Rig rig;
    Out8(kPitControlPort, PitControlWord(2, PitAccess::kLowThenHigh, PitMode::kSquareWave));
    Out8(kPitChannel2Port, kCount & 0xFF);
    Out8(kPitChannel2Port, kCount >> 8);
    Out8(kSystemControlPort, bits);
    rig.machine.AdvanceTo(rig.machine.now() + TicksFromMilliseconds(1000));
    Spectrum s(rig.Tail());
    if (bits != kBoth) {
      EXPECT_LT(s.At(hz), 0.01);
      continue;
    }
    // A 0/1 square: odd harmonics at 2/(n pi), through the cone's stage;
    // even harmonics and aliases absent: the edges are exact.
    std::vector<double> odd;
    for (int n = 1; n * hz < 24000; n += 2) {
      odd.push_back(n * hz);
      if (n <= 7) {
        double expected = 2 / (n * kPi) * kFullScaleSample * StageGain(Device::kSpeaker, n * hz);
        EXPECT_NEAR(Db(s.At(n * hz) / expected), 0, 0.2) << "harmonic " << n;
      }
    }
    double where = 0;
    EXPECT_LT(Db(s.StrongestOther(odd, &where) / s.At(hz)), -90) << where << " Hz";
  }
}

// ---------------------------------------------------------------- Sound Blaster

TEST(SoundBlasterDsp, ResetAnswersAaAndEveryWaitEnds) {
  Rig rig;
  // Before any reset nothing waits.
  EXPECT_EQ(In8(kDspReadStatusPort) & kDspDataWaitingBit, 0);
  // A pulse shorter than 3 us goes unnoticed.
  Out8(kDspResetPort, 1);
  Out8(kDspResetPort, 0);
  DelayMicroseconds(200);
  EXPECT_EQ(In8(kDspReadStatusPort) & kDspDataWaitingBit, 0);

  Out8(kDspResetPort, 1);
  DelayMicroseconds(3);
  Out8(kDspResetPort, 0);
  int polls = 0;
  while (!(In8(kDspReadStatusPort) & kDspDataWaitingBit) && polls < 1000) ++polls;
  EXPECT_LT(polls, 200);  // about 100 us
  EXPECT_EQ(In8(kDspReadDataPort), kDspResetAnswer);
  EXPECT_EQ(In8(kDspReadStatusPort) & kDspDataWaitingBit, 0);

  // Each byte written sets the busy bit for a few microseconds only.
  for (uint8_t byte : {kDspDirectOutput, uint8_t{0x80}, kDspSpeakerOn, kDspVersion}) {
    Out8(kDspWritePort, byte);
    EXPECT_NE(In8(kDspWritePort) & kDspBusyBit, 0);
    polls = 0;
    while ((In8(kDspWritePort) & kDspBusyBit) && polls < 100) ++polls;
    EXPECT_LT(polls, 8);
  }
  // The version, 2.01: major then minor.
  for (uint8_t expected : {uint8_t{2}, uint8_t{1}}) {
    EXPECT_NE(In8(kDspReadStatusPort) & kDspDataWaitingBit, 0);
    EXPECT_EQ(In8(kDspReadDataPort), expected);
  }
  EXPECT_TRUE(rig.machine.soundBlaster().speakerOn());
}

TEST(SoundBlasterDsp, SpeakerOffMutesTheDacAndOnBringsItBack) {
  Rig rig;
  rig.Configure(Device::kSoundBlaster);
  rig.Play(Device::kSoundBlaster, Sine(1000), 2400);
  rig.Take();
  Out8(kDspWritePort, kDspSpeakerOff);
  // The data bytes go on; the muted output dies away with the DC blocker's thump.
  rig.Play(Device::kSoundBlaster, Sine(1000), 12175);
  std::vector<int16_t> muted = rig.Take();
  Spectrum off(std::vector<double>(muted.end() - kWindow, muted.end()));
  EXPECT_LT(off.At(1000), 0.5);
  for (size_t n = muted.size() - 4800; n < muted.size(); ++n) ASSERT_EQ(muted[n], 0) << n;
  Out8(kDspWritePort, kDspSpeakerOn);
  rig.Play(Device::kSoundBlaster, Sine(1000), kPlayedSamples);
  Spectrum on(rig.Tail());
  EXPECT_GT(on.At(1000), 0.9 * kFullScaleSample);
}

TEST(SoundBlasterDsp, DirectOutputTakesItsByteOnlyWhereTheDspWould) {
  // What the DAC holds after a sequence of bytes to the write port, from a
  // DSP just reset (DAC at 0x80): a byte is a command unless an earlier
  // command awaits data, and the DSP takes nothing while held in reset.
  struct Case {
    const char* what;
    std::vector<int> bytes;  // -1 raises the reset line, -2 lowers it
    uint8_t dac;
  };
  const Case cases[] = {
      {"command then byte", {kDspDirectOutput, 0x55}, 0x55},
      {"two samples", {kDspDirectOutput, 0x55, kDspDirectOutput, 0x66}, 0x66},
      {"0x10 as the time constant's byte is data, not a command", {kDspTimeConstant, kDspDirectOutput, 0x55}, 0x80},
      {"0x10 as direct output's byte is the sample", {kDspDirectOutput, kDspDirectOutput, 0x55}, 0x10},
      {"the block size's two bytes", {kDspBlockSize, kDspDirectOutput, 0x01, kDspDirectOutput, 0x44}, 0x44},
      {"nothing while held in reset", {kDspDirectOutput, 0x55, -1, kDspDirectOutput, 0x66}, 0x55},
      {"a reset ends a command halfway", {kDspDirectOutput, -1, -2, 0x77, kDspDirectOutput, 0x22}, 0x22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    Rig::ResetDsp();
    for (int byte : c.bytes) {
      if (byte == -1) {
        Out8(kDspResetPort, 1);
        DelayMicroseconds(10);
      } else if (byte == -2) {
        Out8(kDspResetPort, 0);
        DelayMicroseconds(200);
        EXPECT_EQ(In8(kDspReadDataPort), kDspResetAnswer);
      } else {
        WaitForDsp();
        Out8(kDspWritePort, static_cast<uint8_t>(byte));
      }
    }
    EXPECT_EQ(rig.machine.soundBlaster().dacValue(), c.dac);
  }
}

TEST(SoundBlasterDsp, ARoutinesPollsAndBytesPassTheRecordingBusAndStillAct) {
  // An interrupt routine's busy polls and bytes take the machine's direct
  // path past the bus. While the bus records it must see each one at its
  // time, and the DSP must take them all the same; once it stops, nothing.
  static uint8_t s_sample;
  Rig rig;
  Rig::ResetDsp();
  constexpr uint8_t kVector = 0x60;
  DosSetVector(kVector, RegisterRoutine([] {
    WaitForDsp();
    Out8(kDspWritePort, kDspDirectOutput);
    WaitForDsp();
    Out8(kDspWritePort, s_sample);
  }));
  for (bool record : {true, false}) {
    SCOPED_TRACE(record ? "recording" : "not recording");
    DelayMicroseconds(10);  // the DSP idle, done with the last byte
    std::vector<PortAccess> log;
    rig.machine.bus().Record(record ? &log : nullptr);
    s_sample = record ? 0x40 : 0xC0;
    Ticks t = rig.machine.now();
    rig.machine.CallInterrupt(kVector);
    rig.machine.bus().Record(nullptr);
    EXPECT_EQ(rig.machine.soundBlaster().dacValue(), s_sample);
    EXPECT_EQ(rig.machine.now(), t + 6 * kPortAccessTicks);
    if (!record) {
      EXPECT_TRUE(log.empty());
      continue;
    }
    // Ready, the command, busy for kDspBusyTicks after it, then the byte.
    const std::vector<PortAccess> expected = {
        {t, kDspWritePort, 0x7F, false},     {t + 1, kDspWritePort, kDspDirectOutput, true},
        {t + 2, kDspWritePort, 0xFF, false}, {t + 3, kDspWritePort, 0xFF, false},
        {t + 4, kDspWritePort, 0x7F, false}, {t + 5, kDspWritePort, 0x40, true},
    };
    EXPECT_EQ(log, expected);
  }
}

// ---------------------------------------------------------------- parallel DAC

TEST(SoundParallelDac, LatchesOnTheStrobesAndAnswersAsAPort) {
  Rig rig;
  ParallelDac& dac = rig.machine.parallelDac();
  EXPECT_EQ(In8(kParallelBase + 1), kParallelIdleStatus);
  rig.Configure(Device::kParallelDac);
  EXPECT_EQ(dac.value(), 512);
  for (uint16_t v : std::initializer_list<uint16_t>{1, 2, 3, 511, 0, 513, 1020, 1023}) {
    SCOPED_TRACE(v);
    uint16_t before = dac.value();
    Out8(kParallelBase, static_cast<uint8_t>((v & 3) << 6));
    Out8(kParallelBase + 2, 0x08);
    Out8(kParallelBase, static_cast<uint8_t>(v >> 2));
    EXPECT_EQ(In8(kParallelBase), v >> 2);  // the data latch reads back
    EXPECT_EQ(dac.value(), before);         // the DAC waits for its strobe
    Out8(kParallelBase + 2, 0x02);
    EXPECT_EQ(dac.value(), v);
    EXPECT_EQ(In8(kParallelBase + 2), 0xE2);
  }
  // A strobe already high latches nothing new.
  Out8(kParallelBase, 0x10);
  Out8(kParallelBase + 2, 0x02);
  EXPECT_EQ(dac.value(), 1023);
}

// ---------------------------------------------------------------- the stream

TEST(SoundStream, MixedValuesRoundToTheNearestSampleAndSaturate) {
  // floor(m * 16384 + 0.5) held to 16 bits, at the rounding edges, past
  // both ends and at zero of either sign, in runs of every length from 1
  // to 11 at every offset, so that each value goes through both the vector
  // body and the tail of the conversion.
  constexpr double k = kFullScaleSample;
  const double values[] = {0.0,
                           -0.0,
                           0.5 / k,
                           std::nextafter(0.5 / k, 0.0),
                           -0.5 / k,
                           std::nextafter(-0.5 / k, 0.0),
                           -1.5 / k,
                           -1.6 / k,
                           1.4999 / k,
                           12345.5 / k,
                           -12345.5 / k,
                           32766.5 / k,
                           32767.2 / k,
                           2.0,
                           -32768.5 / k,
                           -32768.6 / k,
                           -2.0,
                           1e300,
                           -1e300,
                           1e-310};
  auto reference = [](double m) {
    return static_cast<int16_t>(std::clamp(std::floor(m * kFullScaleSample + 0.5), -32768.0, 32767.0));
  };
  constexpr size_t n = std::size(values);
  for (size_t length = 1; length <= 11; ++length) {
    for (size_t first = 0; first < n; ++first) {
      std::vector<double> mixed(length);
      for (size_t i = 0; i < length; ++i) mixed[i] = values[(first + i) % n];
      std::vector<int16_t> out(length);
      MixedToSamples(mixed.data(), out.data(), length);
      for (size_t i = 0; i < length; ++i) ASSERT_EQ(out[i], reference(mixed[i])) << mixed[i] << " in a run of " << length;
    }
  }
}

TEST(SoundStream, SameWritesGiveTheSameBitsHoweverTheyAreRendered) {
  // The speaker and the parallel DAC at once, rendered at every sample, at
  // every 2 ms (the window host), once a second (the capture host) and once
  // at the end, inline or on the rendering thread or two (taking what they
  // have finished, as a render to a file does): one stream, bit for bit,
  // and as long as the time says.
  enum Thread { kInline, kTaken, kGiven, kTakenFromTwo, kGivenByTwo };  // given: the thread hands them to a sink
  auto run = [](Ticks renderEvery, Thread thread = kInline) {
    Rig rig;
    Machine& m = rig.machine;
    std::vector<int16_t> given;
    int threads = thread == kTakenFromTwo || thread == kGivenByTwo ? 2 : 1;
    if (thread == kTaken || thread == kTakenFromTwo) m.sound().RenderInBackground({}, threads);
    if (thread == kGiven || thread == kGivenByTwo) {
      m.sound().RenderInBackground([&](int16_t* s, size_t n) { given.insert(given.end(), s, s + n); }, threads);
    }
    rig.Configure(Device::kSpeaker);
    rig.Configure(Device::kParallelDac);
    std::vector<int16_t> out;
    Ticks lastRender = 0;
    for (int i = 0; i < 15000; ++i) {
      m.AdvanceTo(static_cast<Ticks>(i + 1) * kSamplePeriod);
      auto v = static_cast<uint16_t>(512 + std::lround(400 * std::sin(i * 0.05) + 100 * std::sin(i * 1.3)));
      Rig::Write(Device::kSpeaker, v);
      Rig::Write(Device::kParallelDac, v);
      // A take of everything between renders: the steps since the last
      // render wait for the next one.
      if (i == 7777) m.sound().TakeSamples(&out);
      if (renderEvery && m.now() - lastRender >= renderEvery) {
        m.sound().RenderTo(m.now());
        m.sound().TakeFinishedSamples(&out);
        lastRender = m.now();
      }
    }
    Out8(kSystemControlPort, 0x00);
    m.AdvanceTo(m.now() + 5000);
    m.sound().RenderTo(m.now());
    m.sound().TakeSamples(&out);
    if (thread == kGiven || thread == kGivenByTwo) {
      EXPECT_TRUE(out.empty());
      out = given;
    }
    EXPECT_EQ(out.size(), SamplesBefore(m.now()));
    EXPECT_EQ(m.sound().samplesProduced(), out.size());
    return out;
  };
  std::vector<int16_t> once = run(0);
  EXPECT_EQ(run(0), once);
  for (Thread thread : {kInline, kTaken, kGiven, kTakenFromTwo, kGivenByTwo}) {
    for (Ticks every : {Ticks{25}, TicksFromMilliseconds(2), Ticks{kPitClockHz}}) {
      EXPECT_EQ(run(every, thread), once) << every << " ticks, thread " << thread;
    }
    EXPECT_EQ(run(0, thread), once) << "taken at the end, thread " << thread;
  }
}

// A host that wants no sound drops it: the steps go unheard, no sample is
// kept, and the count of samples goes on with the time.
TEST(SoundStream, DroppedSoundMakesNoSamplesAndKeepsTheCount) {
  Rig rig;
  Machine& m = rig.machine;
  m.sound().DropSound();
  rig.Configure(Device::kSpeaker);
  for (int i = 0; i < 3000; ++i) {
    m.AdvanceTo(static_cast<Ticks>(i + 1) * kSamplePeriod);
    Rig::Write(Device::kSpeaker, static_cast<uint16_t>(i % 1024));
  }
  m.sound().RenderTo(m.now());
  std::vector<int16_t> out;
  EXPECT_EQ(m.sound().TakeSamples(&out), 0u);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(m.sound().samplesProduced(), SamplesBefore(m.now()));
}

// Every DAC widens its code the same way: -1 at code 0, 0 at mid-scale,
// a step short of 1 at the top, and an 8-bit code gives the level of the
// 10-bit code that holds it in its top bits.
TEST(SoundDac, CodesWidenToLevelsAlikeAtEveryWidth) {
  EXPECT_EQ(DacLevel<8>(0), -1.0);
  EXPECT_EQ(DacLevel<8>(0x80), 0.0);
  EXPECT_EQ(DacLevel<8>(0xFF), 127.0 / 128);
  EXPECT_EQ(DacLevel<10>(0), -1.0);
  EXPECT_EQ(DacLevel<10>(512), 0.0);
  EXPECT_EQ(DacLevel<10>(1023), 511.0 / 512);
  for (int code = 0; code < 256; ++code) EXPECT_EQ(DacLevel<8>(code), DacLevel<10>(code << 2)) << code;
}

}  // namespace
}  // namespace pc

namespace {

// The table the build designed is the table the design makes at run time,
// bit for bit.
TEST(SoundBlip, BuiltTableIsTheDesignedTable) {
  auto designed = std::make_unique<pc::BlipStepTable>();
  pc::DesignBlipStepTable(designed.get());
  EXPECT_EQ(std::memcmp(designed.get(), &pc::kBlipStepTable, sizeof(pc::BlipStepTable)), 0);
}

}  // namespace
