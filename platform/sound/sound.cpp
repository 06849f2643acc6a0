#include "platform/sound/sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/sound/blip_steps.h"
#include "platform/sound/vector_width.h"

namespace pc {

namespace {

// Rendering goes in slices of this many samples, so that a device caught
// up lazily never piles up more steps than this in its buffer.
constexpr size_t kSliceSamples = 2048;

// floor(mixed * kFullScaleSample + 0.5), held to 16 bits. The bounds are
// whole numbers, so holding before rounding down gives the same; in bounds,
// rounding down is truncation, less one for a negative fraction. Without a
// branch on the sign, which would be a coin toss for the processor.
int16_t ToSample(double mixed) {
  double v = mixed * kFullScaleSample + 0.5;
  v = v < -32768.0 ? -32768.0 : v;
  v = v > 32767.0 ? 32767.0 : v;
  auto whole = static_cast<int32_t>(v);
  whole -= static_cast<double>(whole) > v ? 1 : 0;
  return static_cast<int16_t>(whole);
}

using Doubles4 = double __attribute__((vector_size(32)));
using Ints4 = int32_t __attribute__((vector_size(16)));
using Shorts4 = int16_t __attribute__((vector_size(8)));

// Four at a time: the same multiplication, addition, holding, truncation
// and comparison in each lane as ToSample's, so the same samples, at every
// vector width (vector_width.h).
[[gnu::always_inline]] inline void MixedToSamplesBody(const double* mixed, int16_t* out, size_t count) {
  const Doubles4 scale = {kFullScaleSample, kFullScaleSample, kFullScaleSample, kFullScaleSample};
  const Doubles4 half = {0.5, 0.5, 0.5, 0.5};
  const Doubles4 low = {-32768.0, -32768.0, -32768.0, -32768.0};
  const Doubles4 high = {32767.0, 32767.0, 32767.0, 32767.0};
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    Doubles4 v;
    std::memcpy(&v, mixed + i, sizeof v);
    v = v * scale + half;
    v = v < low ? low : v;
    v = v > high ? high : v;
    Ints4 whole = __builtin_convertvector(v, Ints4);
    // A true lane of the comparison is -1.
    whole += __builtin_convertvector(__builtin_convertvector(whole, Doubles4) > v, Ints4);
    Shorts4 samples = __builtin_convertvector(whole, Shorts4);
    std::memcpy(out + i, &samples, sizeof samples);
  }
  for (; i < count; ++i) out[i] = ToSample(mixed[i]);
}

SOUND_TARGET_AVX512 void MixedToSamplesAvx512(const double* mixed, int16_t* out, size_t count) {
  MixedToSamplesBody(mixed, out, count);
}
SOUND_TARGET_AVX2 void MixedToSamplesAvx2(const double* mixed, int16_t* out, size_t count) {
  MixedToSamplesBody(mixed, out, count);
}

}  // namespace

void MixedToSamples(const double* mixed, int16_t* out, size_t count) {
  switch (sound_vectors::Widest()) {
    case sound_vectors::Width::kAvx512:
      return MixedToSamplesAvx512(mixed, out, count);
    case sound_vectors::Width::kAvx2:
      return MixedToSamplesAvx2(mixed, out, count);
    case sound_vectors::Width::kBase:
      break;
  }
  MixedToSamplesBody(mixed, out, count);
}

namespace {

// An output's next `count` samples through its stage, each handed to
// sink(i, y): the steps go in a block of samples ahead of the samples read,
// and the level is integrated from the steps' differences.
template <typename Sink>
[[gnu::always_inline]] inline void RenderOutput(BlipBuffer& blip, OutputFilter& filter, const BlipStep* steps,
                                                size_t stepCount, size_t count, Sink sink) {
  blip.MakeRoom(steps, stepCount);
  size_t added = 0;
  auto ahead = [&](size_t, size_t end) {
    if (added < stepCount) added += blip.AddStepsBefore(steps + added, stepCount - added, end);
  };
  double* differences = blip.Differences(count);
  double level = blip.level();
  auto source = [&](size_t i) {
    level += differences[i];
    differences[i] = 0;
    return level;
  };
  filter.Run(blip.position(), count, ahead, source, sink);
  // Steps whose first sample lies past this block stay for the next one.
  if (added < stepCount) blip.AddStepsBefore(steps + added, stepCount - added, ~size_t{0});
  blip.Drop(count, level);
}

// The same, stored in `mix` or added to it, built for each vector width: the
// wider units have twice the registers, enough for every section's
// coefficients and state at once (the operations are the same scalar ones,
// so the samples are the same bits).
[[gnu::always_inline]] inline void RenderOutputBody(BlipBuffer& blip, OutputFilter& filter, const BlipStep* steps,
                                                    size_t stepCount, double* mix, size_t count, bool first) {
  if (first) {
    RenderOutput(blip, filter, steps, stepCount, count, [mix](size_t i, double y) { mix[i] = y; });
  } else {
    RenderOutput(blip, filter, steps, stepCount, count, [mix](size_t i, double y) { mix[i] += y; });
  }
}

SOUND_TARGET_AVX512 void RenderOutputAvx512(BlipBuffer& blip, OutputFilter& filter, const BlipStep* steps,
                                            size_t stepCount, double* mix, size_t count, bool first) {
  RenderOutputBody(blip, filter, steps, stepCount, mix, count, first);
}
SOUND_TARGET_AVX2 void RenderOutputAvx2(BlipBuffer& blip, OutputFilter& filter, const BlipStep* steps,
                                        size_t stepCount, double* mix, size_t count, bool first) {
  RenderOutputBody(blip, filter, steps, stepCount, mix, count, first);
}

}  // namespace

bool SoundOutput::MixInto(const BlipStep* steps, size_t stepCount, double* mix, size_t count, bool first) {
  active_ = active_ || stepCount > 0;
  if (!active_) {
    blip_.Skip(count);
    return false;
  }
  switch (sound_vectors::Widest()) {
    case sound_vectors::Width::kAvx512:
      RenderOutputAvx512(blip_, filter_, steps, stepCount, mix, count, first);
      return true;
    case sound_vectors::Width::kAvx2:
      RenderOutputAvx2(blip_, filter_, steps, stepCount, mix, count, first);
      return true;
    case sound_vectors::Width::kBase:
      break;
  }
  RenderOutputBody(blip_, filter_, steps, stepCount, mix, count, first);
  return true;
}

Sound::Sound(Clock& clock) : clock_(clock) {}

SoundOutput& Sound::AddOutput(OutputStage stage, std::function<void(Ticks)> catchUp) {
  sources_.push_back(Source{std::make_unique<SoundOutput>(stage), std::move(catchUp)});
  return *sources_.back().output;
}

void Sound::RenderTo(Ticks t) {
  if (rendering_) return;
  t = std::min(t, clock_.now());
  if (t <= renderedTo_) return;
  rendering_ = true;
  struct Done {
    bool& rendering;
    ~Done() { rendering = false; }
  } done{rendering_};
  uint64_t end = SamplesBefore(t);
  while (produced_ < end) {
    uint64_t sliceEnd = std::min<uint64_t>(end, produced_ + kSliceSamples);
    // Every step before the slice's last sample must be in: catch up to just
    // past that sample's time (at most t).
    Ticks sampleTime = (sliceEnd - 1) * kPitClockHz / kSoundRate;
    Ticks caughtUpTo = sliceEnd == end ? t : std::min<Ticks>(t, sampleTime + 1);
    for (Source& s : sources_) {
      if (s.catchUp) s.catchUp(caughtUpTo);
    }
    RenderSlice(static_cast<size_t>(sliceEnd - produced_));
    produced_ = sliceEnd;
  }
  renderedTo_ = t;
}

void Sound::RenderSlice(size_t count) {
  if (mix_.size() < count) mix_.resize(count);
  bool first = true;
  for (Source& s : sources_) {
    SoundOutput& out = *s.output;
    if (out.MixInto(out.queue_.data(), out.queued_, mix_.data(), count, first)) first = false;
    out.queued_ = 0;
  }
  if (first) std::fill_n(mix_.data(), count, 0.0);  // every output still silent
  // The samples' room grows to what a host lets wait and is kept from then on.
  if (samples_.size() < waiting_ + count) samples_.resize(std::max(waiting_ + count, 2 * samples_.size()));
  MixedToSamples(mix_.data(), samples_.data() + waiting_, count);
  waiting_ += count;
}

size_t Sound::TakeSamples(std::vector<int16_t>* out) {
  size_t n = waiting_;
  if (out) out->insert(out->end(), samples_.begin(), samples_.begin() + static_cast<ptrdiff_t>(n));
  waiting_ = 0;
  taken_ = produced_;
  return n;
}

}  // namespace pc
