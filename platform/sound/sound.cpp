#include "platform/sound/sound.h"

#include <algorithm>
#include <cmath>

namespace pc {

namespace {

// Rendering goes in slices of this many samples, so that a device caught
// up lazily never piles up more steps than this in its buffer.
constexpr size_t kSliceSamples = 2048;
// A device access renders what is due once this much virtual time has passed.
constexpr Ticks kRenderDueTicks = TicksFromMilliseconds(50);
// Filter states are cleared of denormal-bound values at sample indices that
// are multiples of this, wherever the slices begin and end.
constexpr uint64_t kFlushInterval = 64;

int16_t ToSample(double mixed) {
  double v = std::floor(mixed * kFullScaleSample + 0.5);
  return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

}  // namespace

void SoundOutput::SetLevel(Ticks t, double level) {
  double delta = level - level_;
  if (delta == 0) return;
  level_ = level;
  active_ = true;
  blip_.AddStep(t, delta);
}

void SoundOutput::MixInto(double* mix, double* scratch, size_t count) {
  if (!active_) {
    blip_.Skip(count);
    return;
  }
  uint64_t index = blip_.position();
  blip_.Read(scratch, count);
  for (size_t i = 0; i < count; ++i, ++index) {
    if (index % kFlushInterval == 0) filter_.FlushTiny();
    mix[i] += filter_.Run(scratch[i]);
  }
}

SoundOutput& Sound::AddOutput(OutputStage stage, std::function<void(Ticks)> catchUp) {
  sources_.push_back(Source{std::make_unique<SoundOutput>(stage), std::move(catchUp)});
  return *sources_.back().output;
}

void Sound::RenderTo(Ticks t) {
  if (rendering_) return;
  t = std::min(t, clock_.now());
  if (t <= renderedTo_) return;
  rendering_ = true;
  uint64_t end = SamplesBefore(t);
  while (produced_ < end) {
    uint64_t sliceEnd = std::min<uint64_t>(end, produced_ + kSliceSamples);
    // Every step before the slice's last sample must be in: catch up to just
    // past that sample's time (at most t).
    Ticks sampleTime = (sliceEnd - 1) * kPitClockHz / kSoundRate;
    RenderSamples(sliceEnd, sliceEnd == end ? t : std::min<Ticks>(t, sampleTime + 1));
  }
  renderedTo_ = t;
  rendering_ = false;
}

void Sound::RenderSamples(uint64_t end, Ticks caughtUpTo) {
  for (Source& s : sources_) {
    if (s.catchUp) s.catchUp(caughtUpTo);
  }
  size_t count = static_cast<size_t>(end - produced_);
  mix_.assign(count, 0.0);
  scratch_.resize(count);
  for (Source& s : sources_) s.output->MixInto(mix_.data(), scratch_.data(), count);
  for (double m : mix_) samples_.push_back(ToSample(m));
  produced_ = end;
}

void Sound::RenderIfDue() {
  if (!rendering_ && clock_.now() - renderedTo_ >= kRenderDueTicks) RenderTo(clock_.now());
}

size_t Sound::TakeSamples(std::vector<int16_t>* out) {
  size_t n = samples_.size();
  if (out) out->insert(out->end(), samples_.begin(), samples_.end());
  samples_.clear();
  return n;
}

}  // namespace pc
