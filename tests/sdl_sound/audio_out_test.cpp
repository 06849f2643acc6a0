// The ring between the machine's thread and SDL's audio thread, with SDL's
// dummy driver taking the sound at its own pace: the device keeps taking,
// the ring never holds more than it may (and ThreadSanitizer watches both
// threads in its build).
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "sdl_sound/audio_out.h"
#include "tests/temp_folder.h"
#include "tests/waiting.h"

namespace {

TEST(AudioOut, RingFeedsTheDeviceFromAnotherThread) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  sdl_sound::AudioOut audio;
  std::string error;
  ASSERT_TRUE(audio.Open(&error)) << error;
  // Half a second of a counting signal, pushed as the window host does:
  // 2 ms at a time, keeping about 16 ms queued, until the device has taken
  // all of it.
  std::vector<int16_t> chunk(96);
  uint64_t pushed = 0;
  int16_t next = 0;
  while (pushed < 24000) {
    ASSERT_TRUE(testing_support::WaitUntil([&] { return audio.Queued() <= 768; })) << "the device stopped taking";
    for (int16_t& v : chunk) v = next++;
    audio.Push(chunk.data(), chunk.size());
    pushed += chunk.size();
    EXPECT_LE(audio.Queued(), 16384u);
  }
  ASSERT_TRUE(testing_support::WaitUntil([&] { return audio.Queued() == 0; })) << "the device stopped taking";
}

// Where the device is in the sound, and when it reaches a sample: the two
// agree, move only forwards, and never run ahead of what was pushed.
TEST(AudioOut, HeardSampleAndWhenHeardFollowTheDevice) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  sdl_sound::AudioOut audio;
  std::string error;
  ASSERT_TRUE(audio.Open(&error)) << error;
  using Clock = sdl_sound::AudioOut::Clock;
  EXPECT_EQ(audio.HeardSample(Clock::now()), 0u);  // nothing taken yet
  std::vector<int16_t> chunk(96, 1);
  uint64_t pushed = 0, last = 0;
  while (last <= 4800) {  // until the device has played 0.1 s
    ASSERT_TRUE(testing_support::WaitUntil([&] { return audio.Queued() <= 768; })) << "the device stopped taking";
    audio.Push(chunk.data(), chunk.size());
    pushed += chunk.size();
    auto now = Clock::now();
    uint64_t heard = audio.HeardSample(now);
    EXPECT_GE(heard, last);
    EXPECT_LE(heard, pushed);
    last = heard;
    if (heard > 0) {
      // The sample heard now was (or is being) reached by now, and one 10 ms
      // further on is 10 ms later at the device's pace (its measured rate,
      // which is taken only within 10 % of the nominal one).
      EXPECT_LE(audio.WhenHeard(heard), now);
      auto step = audio.WhenHeard(heard + 480) - audio.WhenHeard(heard);
      const double stepMs = std::chrono::duration<double, std::milli>(step).count();
      EXPECT_GE(stepMs, 10.0 / 1.1 - 0.01);
      EXPECT_LE(stepMs, 10.0 / 0.9 + 0.01);
    }
  }
}

// A pause and a gap without a click, read back from what reached the
// device (SDL's disk driver writes it to a file): held, the sound ramps
// down to silence and the device takes nothing more; let go, it ramps up
// again from the next sample; after a gap (nothing pushed in time) it ramps
// up as well. Not a sample is lost. Each step waits for the device to have
// come for sound the times it takes, never for a time.
TEST(AudioOut, HoldAndGapsRampInsteadOfClicking) {
  const auto folder = testing_support::MakeTempFolder("audio-hold");
  const auto file = folder / "device.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  constexpr int16_t kLevel = 8000;
  uint64_t pushed = 0;
  uint64_t held = 0;   // heard when the hold began
  uint64_t gapAt = 0;  // pushed when the gap began
  {
    sdl_sound::AudioOut audio;
    std::string error;
    ASSERT_TRUE(audio.Open(&error)) << error;
    std::vector<int16_t> chunk(96, kLevel);
    auto play = [&](int ms) {  // pushes ms of a constant level, 20 ms ahead
      for (int n = 0; n < ms * sdl_sound::AudioOut::kRate / 1000; n += static_cast<int>(chunk.size())) {
        ASSERT_TRUE(testing_support::WaitUntil([&] { return audio.Queued() <= 960; })) << "the device stopped taking";
        audio.Push(chunk.data(), chunk.size());
        pushed += chunk.size();
      }
    };
    auto comesBack = [&](uint64_t times) {  // the device comes for sound `times` more times
      const uint64_t until = audio.takes() + times;
      ASSERT_TRUE(testing_support::WaitUntil([&] { return audio.takes() >= until; })) << "the device stopped";
    };
    using Clock = sdl_sound::AudioOut::Clock;
    play(150);
    audio.SetHeld(true);
    // A take under way may not have seen the hold; the next fades out in
    // its first 5 ms, and the one after takes nothing.
    comesBack(3);
    held = audio.HeardSample(Clock::now());
    comesBack(10);
    EXPECT_EQ(audio.HeardSample(Clock::now()), held) << "the device went on taking sound while held";
    EXPECT_GT(audio.Queued(), 0u);
    audio.SetHeld(false);
    play(100);
    // A gap: the device runs dry and plays silence for a few takes.
    gapAt = pushed;
    const uint64_t dry = audio.underruns();
    ASSERT_TRUE(testing_support::WaitUntil([&] { return audio.underruns() >= dry + 4; })) << "no gap came";
    play(60);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return audio.Queued() == 0; })) << "the device stopped taking";
    comesBack(2);  // after the take of the last samples; the driver has written them
    EXPECT_EQ(audio.HeardSample(Clock::now()), pushed);
  }
  unsetenv("SDL_DISKAUDIOFILE");
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  std::filesystem::remove_all(folder);
  // Two silences at least: the hold, with a ramp down into it and up out of
  // it, and the gap, with a ramp up out of it (down into it the device ramps
  // what was left, which may be nothing). Each is told by the sound heard
  // before it; on a busy machine the pushing may fall behind and the device
  // run dry elsewhere too, a gap like the one made here. Every silence ends
  // in a ramp, and every sample pushed was heard.
  struct Silence {
    size_t begin, end;
    uint64_t heardBefore;
  };
  std::vector<Silence> silences;
  size_t run = 0, sounding = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != 0) {
      if (run >= 480 && sounding > 0) silences.push_back({i - run, i, sounding});
      ++sounding;
      run = 0;
    } else {
      ++run;
    }
  }
  auto after = [&](uint64_t heard) -> const Silence* {  // the silence that began after `heard` samples
    const Silence* nearest = nullptr;
    for (const Silence& s : silences) {
      if (!nearest || std::llabs(static_cast<long long>(s.heardBefore - heard)) <
                          std::llabs(static_cast<long long>(nearest->heardBefore - heard))) {
        nearest = &s;
      }
    }
    if (nearest && std::llabs(static_cast<long long>(nearest->heardBefore - heard)) > sdl_sound::AudioOut::kFadeSamples) {
      return nullptr;
    }
    return nearest;
  };
  const Silence* hold = after(held);
  const Silence* gap = after(gapAt);
  ASSERT_NE(hold, nullptr) << "no silence where the hold began, after " << held << " samples";
  ASSERT_NE(gap, nullptr) << "no silence where the gap began, after " << gapAt << " samples";
  ASSERT_NE(hold, gap);
  auto steepest = [&](size_t from, size_t to) {
    int most = 0;
    for (size_t i = std::max<size_t>(from, 1); i < std::min(to, out.size()); ++i) {
      most = std::max(most, std::abs(out[i] - out[i - 1]));
    }
    return most;
  };
  constexpr int kRampStep = kLevel / sdl_sound::AudioOut::kFadeSamples + 1;
  const size_t kAround = 2 * sdl_sound::AudioOut::kFadeSamples;
  EXPECT_LE(steepest(hold->begin - kAround, hold->end + kAround), kRampStep) << "the hold clicks";
  for (const Silence& s : silences) {
    EXPECT_LE(steepest(s.end, s.end + kAround), kRampStep) << "the end of the gap after " << s.heardBefore << " clicks";
  }
  EXPECT_GE(sounding + 2 + silences.size(), pushed);
}

}  // namespace
