// The machine's sound to SDL's audio device: 48000 Hz mono 16-bit through
// a lock-free single-producer single-consumer ring. The machine's thread
// pushes; SDL's audio thread pulls in its callback. The window paces its
// machine by it (hosts/sdl/sound_device.h); `introtool play` feeds it
// from its own loop.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sound/blip.h"

namespace sdl_sound {

class AudioOut {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kRate = pc::kSoundRate;
  // 256 frames per callback: about 5.3 ms of latency in the device.
  static constexpr int kDeviceFrames = 256;

  AudioOut();
  ~AudioOut();
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // Opens the default output device; false with *error when there is none.
  bool Open(std::string* error);
  bool open() const { return device_ != 0; }

  // Queues samples; what does not fit is dropped.
  void Push(const int16_t* samples, size_t count);
  // As a sink of the machine's sound: queued while the device is open.
  void TakeSound(const int16_t* samples, size_t count) {
    if (open()) Push(samples, count);
  }
  // Samples queued and not yet taken by the device.
  size_t Queued() const;
  uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
  // Holds the device (it takes nothing and plays silence) or lets it go on.
  // A device held before it has started starts only once let go.
  void SetPaused(bool paused);
  // A pause without a click: the sound fades out over kFadeSamples and the
  // device then plays silence, taking nothing, until let go; it fades back
  // in from the next sample. Any thread may call it.
  void SetHeld(bool held) { held_.store(held, std::memory_order_release); }
  // 5 ms: short enough to sound like a stop, long enough not to click.
  static constexpr int kFadeSamples = kRate / 200;

  // The sample (counted from the first one pushed) coming out of the device
  // at `when`: each buffer the device takes is taken as played evenly from
  // the moment it was taken. 0 until the device has taken any.
  uint64_t HeardSample(Clock::time_point when) const;
  // When sample `sample` will be heard at the device's pace.
  Clock::time_point WhenHeard(uint64_t sample) const;
  // The device's pace, samples a second, as measured over its last second
  // of steady playing: a device's clock is not the nominal rate (SDL's
  // dummy and disk drivers run some 4 % fast). kRate until measured.
  uint32_t rate() const { return rate_.load(std::memory_order_relaxed); }
  // How many times the device has come for sound so far, each time taking
  // what there was (or nothing while held).
  uint64_t takes() const { return takeSequence_.load(std::memory_order_acquire) / 2; }
  // The device has started and then taken nothing for 200 ms though sound
  // was waiting (a suspended sound server): it cannot pace the machine.
  bool Stalled(Clock::time_point when) const;

 private:
  static void Callback(void* self, Uint8* stream, int bytes);
  void Pull(int16_t* out, size_t count);

  SDL_AudioDeviceID device_ = 0;
  std::vector<int16_t> ring_;  // a power of two long
  size_t mask_;
  std::atomic<size_t> head_{0};  // next write, by the machine's thread
  std::atomic<size_t> tail_{0};  // next read, by the audio thread
  std::atomic<uint64_t> underruns_{0};
  // The device's last take, written by the audio thread under a sequence
  // count (odd while it writes): where it began, how many samples it took
  // and when.
  struct Take {
    uint64_t first, count;
    Clock::rep at;
  };
  Take LastTake() const;
  std::atomic<uint64_t> takeSequence_{0};
  std::atomic<uint64_t> takeFirst_{0}, takeCount_{0};
  std::atomic<Clock::rep> takeAt_{0};
  bool started_ = false;
  bool paused_ = false;
  std::atomic<bool> held_{false};
  // The audio thread's own: the level of the sound, 0 to 1, which ramps
  // down while held and up again after a hold or a gap.
  float gain_ = 1;
  // The pace's measurement, by the audio thread: from where and when the
  // current second began; a hold or a gap starts it again.
  uint64_t paceFirst_ = 0;
  Clock::time_point paceAt_{};
  std::atomic<uint32_t> rate_{kRate};
};

}  // namespace sdl_sound
