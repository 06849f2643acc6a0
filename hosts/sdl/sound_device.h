// SDL's sound output (sdl_sound/audio_out.h) as the window's and the
// terminal's sound device: a sink of the machine's sound that paces their
// machine (hosts/common/realtime_pacer.h).
#pragma once

#include <type_traits>

#include "hosts/common/realtime_pacer.h"
#include "sdl_sound/audio_out.h"

namespace hosts {

class SdlSoundDevice final : public SoundDevice, public sdl_sound::AudioOut {
 public:
  using Clock = SoundDevice::Clock;
  static_assert(std::is_same_v<Clock, sdl_sound::AudioOut::Clock>);

  bool open() const override { return AudioOut::open(); }
  void TakeSound(const int16_t* samples, size_t count) override { AudioOut::TakeSound(samples, count); }
  uint64_t underruns() const override { return AudioOut::underruns(); }
  void SetHeld(bool held) override { AudioOut::SetHeld(held); }
  uint64_t HeardSample(Clock::time_point when) const override { return AudioOut::HeardSample(when); }
  Clock::time_point WhenHeard(uint64_t sample) const override { return AudioOut::WhenHeard(sample); }
  bool Stalled(Clock::time_point when) const override { return AudioOut::Stalled(when); }
};

}  // namespace hosts
