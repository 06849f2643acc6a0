// The analog stage between a device's output and the ear, as digital
// sections at the output rate: what the speaker cone, the card's output
// amplifier or the DAC's resistor network and cable let through, followed
// by DC blocking, so that a device resting at any level is silent and
// starting or stopping makes only the click the hardware makes.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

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

// A filter state below this is set to 0 (OutputFilter::kFlushInterval).
constexpr double kTinyState = 1e-20;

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
  bool firstOrder() const { return b2 == 0 && a2 == 0; }
};

// A first-order section (b2 = a2 = 0) as Biquad runs it, without the terms
// that are zero: Biquad's s2 is then 0 * x - 0 * y, a zero, and adding a zero
// changes no value (at most the sign of a zero result, which no later sum or
// product, nor the final rounding to 16 bits, can tell). So the samples are
// the same bits, with the state in registers while a block runs.
struct FirstOrderSection {
  explicit FirstOrderSection(const Biquad& s) : b0(s.b0), b1(s.b1), a1(s.a1), s1(s.s1) {}
  double Run(double x) {
    double y = b0 * x + s1;
    s1 = b1 * x - a1 * y;
    return y;
  }
  void FlushTiny() {
    if (std::fabs(s1) < kTinyState) s1 = 0;
  }
  void StoreTo(Biquad* s) const { s->s1 = s1, s->s2 = 0; }
  double b0, b1, a1, s1;
};

// A second-order section, Biquad's own operations in its order.
struct SecondOrderSection {
  explicit SecondOrderSection(const Biquad& s) : q(s) {}
  double Run(double x) { return q.Run(x); }
  void FlushTiny() {
    if (std::fabs(q.s1) < kTinyState) q.s1 = 0;
    if (std::fabs(q.s2) < kTinyState) q.s2 = 0;
  }
  void StoreTo(Biquad* s) const { s->s1 = q.s1, s->s2 = q.s2; }
  Biquad q;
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
  // Every state that has decayed below 1e-20 is set to 0 before each sample
  // whose index is a multiple of this, so that a long silence never runs on
  // denormal numbers, wherever blocks begin and end.
  static constexpr uint64_t kFlushInterval = 64;

  explicit OutputFilter(OutputStage stage);
  // Runs samples firstIndex .. firstIndex + count - 1 through the stage:
  // sample i is source(i) going in and sink(i, y) coming out (i counted from
  // 0). For the sound models' files, built with -ffp-contract=off.
  template <typename Source, typename Sink>
  [[gnu::always_inline]] void Run(uint64_t firstIndex, size_t count, Source&& source, Sink&& sink) {
    Run(firstIndex, count, [](size_t, size_t) {}, source, sink);
  }
  // The same, with ahead(begin, end) called before the samples begin ..
  // end - 1 are read, for blocks of at most kAheadSamples in their order:
  // the sections' chains of operations leave the processor room for the
  // work that makes the next samples ready. Always inline, so that a caller
  // built for a wider vector unit runs it with that unit's registers.
  static constexpr size_t kAheadSamples = 8;
  template <typename Ahead, typename Source, typename Sink>
  [[gnu::always_inline]] void Run(uint64_t firstIndex, size_t count, Ahead&& ahead, Source&& source, Sink&& sink);

 private:
  template <typename Ahead, typename Source, typename Sink, typename... Sections>
  [[gnu::always_inline]] static void RunSections(uint64_t firstIndex, size_t count, Ahead& ahead, Source& source,
                                                 Sink& sink, Sections&... sections);
  template <typename Ahead, typename Source, typename Sink, typename... Sections>
  [[gnu::always_inline]] void RunWith(uint64_t firstIndex, size_t count, Ahead& ahead, Source& source, Sink& sink);
  template <typename Ahead, typename Source, typename Sink, typename... Sections, size_t... I>
  [[gnu::always_inline]] void RunLocal(uint64_t firstIndex, size_t count, Ahead& ahead, Source& source, Sink& sink,
                                       std::index_sequence<I...>);

  OutputStage stage_;
  std::array<Biquad, 5> sections_;
  int count_ = 0;
};

template <typename Ahead, typename Source, typename Sink, typename... Sections>
inline void OutputFilter::RunSections(uint64_t firstIndex, size_t count, Ahead& ahead, Source& source, Sink& sink,
                                      Sections&... sections) {
  size_t i = 0;
  while (i < count) {
    uint64_t phase = (firstIndex + i) % kFlushInterval;
    if (phase == 0) (sections.FlushTiny(), ...);
    size_t end = i + static_cast<size_t>(std::min<uint64_t>(count - i, kFlushInterval - phase));
    while (i < end) {
      size_t blockEnd = std::min(end, i + kAheadSamples);
      ahead(i, blockEnd);
      for (; i < blockEnd; ++i) {
        double x = source(i);
        ((x = sections.Run(x)), ...);
        sink(i, x);
      }
    }
  }
}

// The sections as locals, of the orders given, for as long as the block runs.
template <typename Ahead, typename Source, typename Sink, typename... Sections>
inline void OutputFilter::RunWith(uint64_t firstIndex, size_t count, Ahead& ahead, Source& source, Sink& sink) {
  RunLocal<Ahead, Source, Sink, Sections...>(firstIndex, count, ahead, source, sink,
                                             std::index_sequence_for<Sections...>{});
}

template <typename Ahead, typename Source, typename Sink, typename... Sections, size_t... I>
inline void OutputFilter::RunLocal(uint64_t firstIndex, size_t count, Ahead& ahead, Source& source, Sink& sink,
                                   std::index_sequence<I...>) {
  std::tuple<Sections...> local{Sections(sections_[I])...};
  RunSections(firstIndex, count, ahead, source, sink, std::get<I>(local)...);
  (std::get<I>(local).StoreTo(&sections_[I]), ...);
}

template <typename Ahead, typename Source, typename Sink>
inline void OutputFilter::Run(uint64_t firstIndex, size_t count, Ahead&& ahead, Source&& source, Sink&& sink) {
  using F = FirstOrderSection;
  using S = SecondOrderSection;
  switch (stage_) {
    case OutputStage::kSpeakerCone:
      return RunWith<Ahead, Source, Sink, F, S, F, S, F>(firstIndex, count, ahead, source, sink);
    case OutputStage::kSoundBlaster:
      return RunWith<Ahead, Source, Sink, F, F>(firstIndex, count, ahead, source, sink);
    case OutputStage::kLineDac:
      return RunWith<Ahead, Source, Sink, S, F>(firstIndex, count, ahead, source, sink);
  }
}

}  // namespace pc
