#include "sdl_sound/audio_out.h"

#include <dlfcn.h>

#include <algorithm>

namespace sdl_sound {

namespace {
constexpr size_t kRingSamples = 16384;  // about 340 ms: far more than is ever queued
// The device starts once this much is queued, so that its first callbacks
// find sound waiting.
constexpr size_t kStartSamples = 2 * AudioOut::kDeviceFrames;

// ALSA's library reports each step of a failed open on standard error by
// itself (nine lines on a machine without a sound card) before SDL says in
// one line what failed, which the caller prints. SDL loads the library
// when it tries ALSA; loaded here first (the same library, shared), its
// reports go nowhere.
void IgnoreAlsaReport(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsaReports() {
  static bool done = false;
  if (done) return;
  done = true;
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
  if (!alsa) alsa = dlopen("libasound.so.2", RTLD_NOW);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (setHandler) setHandler(&IgnoreAlsaReport);
}

}  // namespace

AudioOut::AudioOut() : ring_(kRingSamples), mask_(kRingSamples - 1) {}

AudioOut::~AudioOut() {
  if (device_) {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

bool AudioOut::Open(std::string* error) {
  SilenceAlsaReports();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *error = SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = kRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kDeviceFrames;
  want.callback = Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    *error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  return true;
}

void AudioOut::Push(const int16_t* samples, size_t count) {
  size_t head = head_.load(std::memory_order_relaxed);
  size_t tail = tail_.load(std::memory_order_acquire);
  size_t room = ring_.size() - (head - tail);
  count = std::min(count, room);
  for (size_t i = 0; i < count; ++i) ring_[(head + i) & mask_] = samples[i];
  head_.store(head + count, std::memory_order_release);
  if (!started_ && !paused_ && device_ && Queued() >= kStartSamples) {
    started_ = true;
    SDL_PauseAudioDevice(device_, 0);
  }
}

void AudioOut::SetPaused(bool paused) {
  paused_ = paused;
  if (!device_) return;
  if (started_) {
    SDL_PauseAudioDevice(device_, paused ? 1 : 0);
  } else if (!paused && Queued() >= kStartSamples) {
    started_ = true;
    SDL_PauseAudioDevice(device_, 0);
  }
}

size_t AudioOut::Queued() const {
  return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
}

void AudioOut::Pull(int16_t* out, size_t count) {
  size_t tail = tail_.load(std::memory_order_relaxed);
  size_t head = head_.load(std::memory_order_acquire);
  const bool held = held_.load(std::memory_order_acquire);
  constexpr float kStep = 1.0f / kFadeSamples;
  size_t have = held && gain_ <= 0 ? 0 : std::min(count, head - tail);
  for (size_t i = 0; i < have; ++i) out[i] = ring_[(tail + i) & mask_];
  if (held) {
    // Out to silence, then nothing more is taken until let go.
    for (size_t i = 0; i < have; ++i) {
      gain_ = std::max(0.0f, gain_ - kStep);
      out[i] = static_cast<int16_t>(static_cast<float>(out[i]) * gain_);
      if (gain_ <= 0) {
        have = i + 1;
        break;
      }
    }
  } else if (gain_ < 1) {
    // In again from silence: after a hold, or after a gap, where the sound
    // would otherwise start with a step.
    for (size_t i = 0; i < have && gain_ < 1; ++i) {
      gain_ = std::min(1.0f, gain_ + kStep);
      out[i] = static_cast<int16_t>(static_cast<float>(out[i]) * gain_);
    }
  }
  // The sound is DC-free, so silence is 0: a late sample is a short gap,
  // and the sound there is ramps down into it over what there is of it.
  if (have < count) {
    std::fill(out + have, out + count, int16_t{0});
    if (!held) {
      underruns_.fetch_add(1, std::memory_order_relaxed);
      const size_t ramp = std::min<size_t>(have, kFadeSamples);
      for (size_t i = 0; i < ramp; ++i) {
        const float level = gain_ * static_cast<float>(ramp - i) / static_cast<float>(ramp + 1);
        out[have - ramp + i] = static_cast<int16_t>(static_cast<float>(out[have - ramp + i]) * level);
      }
      gain_ = 0;
    }
  }
  tail_.store(tail + have, std::memory_order_release);
  const Clock::time_point now = Clock::now();
  if (have < count || paceAt_ == Clock::time_point{}) {
    paceFirst_ = tail + have;
    paceAt_ = now;
  } else if (now - paceAt_ >= std::chrono::seconds(1)) {
    const double seconds = std::chrono::duration<double>(now - paceAt_).count();
    const double measured = static_cast<double>(tail + have - paceFirst_) / seconds;
    // Far off the nominal rate is a stall, not a pace.
    if (measured > kRate * 0.9 && measured < kRate * 1.1) rate_.store(static_cast<uint32_t>(measured), std::memory_order_relaxed);
    paceFirst_ = tail + have;
    paceAt_ = now;
  }
  uint64_t sequence = takeSequence_.load(std::memory_order_relaxed);
  takeSequence_.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  takeFirst_.store(tail, std::memory_order_relaxed);
  takeCount_.store(have, std::memory_order_relaxed);
  takeAt_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
  takeSequence_.store(sequence + 2, std::memory_order_release);
}

AudioOut::Take AudioOut::LastTake() const {
  for (;;) {
    uint64_t before = takeSequence_.load(std::memory_order_acquire);
    Take take{takeFirst_.load(std::memory_order_relaxed), takeCount_.load(std::memory_order_relaxed),
              takeAt_.load(std::memory_order_relaxed)};
    std::atomic_thread_fence(std::memory_order_acquire);
    if (!(before & 1) && takeSequence_.load(std::memory_order_relaxed) == before) return take;
  }
}

uint64_t AudioOut::HeardSample(Clock::time_point when) const {
  Take take = LastTake();
  if (take.at == 0) return 0;
  auto since = when - Clock::time_point(Clock::duration(take.at));
  auto played = static_cast<uint64_t>(std::max<int64_t>(
      0, std::chrono::duration_cast<std::chrono::microseconds>(since).count() * rate() / 1000000));
  return take.first + std::min(played, take.count);
}

bool AudioOut::Stalled(Clock::time_point when) const {
  Take take = LastTake();
  if (take.at == 0 || Queued() == 0) return false;
  return when - Clock::time_point(Clock::duration(take.at)) > std::chrono::milliseconds(200);
}

AudioOut::Clock::time_point AudioOut::WhenHeard(uint64_t sample) const {
  Take take = LastTake();
  if (take.at == 0) return Clock::now() + std::chrono::microseconds(sample * 1000000 / rate());
  auto at = Clock::time_point(Clock::duration(take.at));
  if (sample <= take.first) return at;
  return at + std::chrono::microseconds((sample - take.first) * 1000000 / rate());
}

void AudioOut::Callback(void* self, Uint8* stream, int bytes) {
  static_cast<AudioOut*>(self)->Pull(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(bytes) / 2);
}

}  // namespace sdl_sound
