/*
 * Carries mono 16-bit samples from the caller of Push to SDL's audio callback through a lock-free
 * ring. Push alone advances head_ and Pull alone advances tail_; both only grow, and the mask
 * turns them into slots, so their difference is the number queued. Open leaves the device paused,
 * and Push starts it once enough is queued.
 */
#include "hosts/sdl/audio.h"

#include <algorithm>

namespace hosts {

namespace {
constexpr size_t kRingSamples = 16384;  // about 340 ms: far more than is ever queued
// The device starts once this much is queued, so that its first callbacks
// find sound waiting.
constexpr size_t kStartSamples = 2 * AudioOut::kDeviceFrames;
}  // namespace

AudioOut::AudioOut() : ring_(kRingSamples), mask_(kRingSamples - 1) {}

AudioOut::~AudioOut() {
  if (device_) {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

bool AudioOut::Open(std::string* error) {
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
  // Allowing no changes makes SDL convert to the format asked for, so Pull can count on 16-bit
  // mono.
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
  // With 16000 queued there is room for 384: a push of 685 drops its last 301 and counts them as
  // overruns.
  if (count > room) {
    overruns_ += count - room;
    count = room;
  }
  for (size_t i = 0; i < count; ++i) ring_[(head + i) & mask_] = samples[i];
  // Stored after the samples are written, so that Pull's acquire load never sees a slot before its
  // contents.
  head_.store(head + count, std::memory_order_release);
  if (!started_ && device_ && Queued() >= kStartSamples) {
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
  size_t have = std::min(count, head - tail);
  for (size_t i = 0; i < have; ++i) out[i] = ring_[(tail + i) & mask_];
  // The sound is DC-free, so silence is 0: a late sample is a short gap,
  // not a click.
  if (have < count) {
    std::fill(out + have, out + count, int16_t{0});
    underruns_.fetch_add(1, std::memory_order_relaxed);
  }
  tail_.store(tail + have, std::memory_order_release);
}

void AudioOut::Callback(void* self, Uint8* stream, int bytes) {
  static_cast<AudioOut*>(self)->Pull(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(bytes) / 2);
}

}  // namespace hosts
