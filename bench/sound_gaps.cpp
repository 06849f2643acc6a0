// sound_gaps: the gaps of silence in what reached a sound device, from the
// raw file SDL's disk driver writes (16-bit signed mono, native byte order).
//   sound_gaps FILE [RATE]      (RATE: samples a second, default 48000)
// The device's sound is band-limited and free of DC, so the music is almost
// never exactly 0 for long: a run of 8 or more 0 samples between the first
// and the last sound is sound the device did not get in time. Prints one line: the gaps, the longest, their sum, and how long
// the sound played.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sound/blip.h"

namespace {

// Shorter runs of 0 happen in the music itself (a crossing that rounds to 0
// twice, the song's loop): 200 s of the tune have none longer than 5.
constexpr size_t kShortestGapSamples = 8;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(stderr, "usage: sound_gaps FILE [RATE]\n");
    return argc == 2 ? 0 : 64;
  }
  long rate = argc == 3 ? std::strtol(argv[2], nullptr, 10) : long{pc::kSoundRate};
  if (rate <= 0) {
    std::fprintf(stderr, "sound_gaps: bad rate '%s': give samples a second, such as %u\n", argv[2],
                 unsigned{pc::kSoundRate});
    return 64;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f) {
    std::fprintf(stderr, "sound_gaps: cannot read %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  std::vector<int16_t> sound;
  int16_t chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, sizeof chunk[0], 4096, f)) > 0) sound.insert(sound.end(), chunk, chunk + n);
  std::fclose(f);

  auto first = std::find_if(sound.begin(), sound.end(), [](int16_t v) { return v != 0; });
  auto last = std::find_if(sound.rbegin(), sound.rend(), [](int16_t v) { return v != 0; }).base();
  size_t gaps = 0, longest = 0, total = 0, run = 0;
  for (auto it = first; it < last; ++it) {
    if (*it == 0) {
      ++run;
      continue;
    }
    if (run >= kShortestGapSamples) {
      ++gaps;
      longest = std::max(longest, run);
      total += run;
    }
    run = 0;
  }
  double ms = 1000.0 / static_cast<double>(rate);
  double played = first < last ? static_cast<double>(last - first) / static_cast<double>(rate) : 0.0;
  std::printf("%zu gaps, the longest %.1f ms, %.1f ms in all, in %.1f s of sound\n", gaps,
              static_cast<double>(longest) * ms, static_cast<double>(total) * ms, played);
  return 0;
}
