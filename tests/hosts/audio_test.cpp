// The ring between the machine's thread and SDL's audio thread, with SDL's
// dummy driver taking the sound at its own pace: the device keeps taking,
// the ring never holds more than it may (and ThreadSanitizer watches both
// threads in its build).
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "hosts/sdl/audio.h"

namespace {

TEST(AudioOut, RingFeedsTheDeviceFromAnotherThread) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  hosts::AudioOut audio;
  std::string error;
  ASSERT_TRUE(audio.Open(&error)) << error;
  // Half a second of a counting signal, pushed as the window host does:
  // 2 ms at a time, keeping about 16 ms queued.
  std::vector<int16_t> chunk(96);
  int16_t next = 0;
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) {
    while (audio.Queued() > 768) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int16_t& v : chunk) v = next++;
    audio.Push(chunk.data(), chunk.size());
    EXPECT_LE(audio.Queued(), 16384u);
  }
  // The device took most of it: about 24000 samples in half a second.
  EXPECT_GT(next - static_cast<int16_t>(audio.Queued()), 12000);
}

// Where the device is in the sound, and when it reaches a sample: the two
// agree, move only forwards, and never run ahead of what was pushed.
TEST(AudioOut, HeardSampleAndWhenHeardFollowTheDevice) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  hosts::AudioOut audio;
  std::string error;
  ASSERT_TRUE(audio.Open(&error)) << error;
  using Clock = hosts::AudioOut::Clock;
  EXPECT_EQ(audio.HeardSample(Clock::now()), 0u);  // nothing taken yet
  std::vector<int16_t> chunk(96, 1);
  uint64_t pushed = 0, last = 0;
  auto start = Clock::now();
  while (Clock::now() - start < std::chrono::milliseconds(300)) {
    while (audio.Queued() > 768) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    audio.Push(chunk.data(), chunk.size());
    pushed += chunk.size();
    auto now = Clock::now();
    uint64_t heard = audio.HeardSample(now);
    EXPECT_GE(heard, last);
    EXPECT_LE(heard, pushed);
    last = heard;
    if (heard > 0) {
      // The sample heard now was (or is being) reached by now, and one 10 ms
      // further on is 10 ms later.
      EXPECT_LE(audio.WhenHeard(heard), now);
      auto step = audio.WhenHeard(heard + 480) - audio.WhenHeard(heard);
      const double stepMs = std::chrono::duration<double, std::milli>(step).count();
      EXPECT_NEAR(stepMs, 10.0, 0.1);
    }
  }
  EXPECT_GT(last, 4800u);  // the device has played at least 0.1 s
}

}  // namespace
