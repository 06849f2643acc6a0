#include "tools/introtool/play_time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <unordered_set>

#include "player/loader/loader.h"
#include "player/memory/player_memory.h"
#include "player/mixer/mixer.h"
#include "player/sequencer/sequencer.h"
#include "tools/common/failure.h"
#include "tools/introtool/session.h"
#include "tools/introtool/song.h"

namespace introtool {

namespace {

// Every round through the order list visits at most 128 positions of at
// most 65 rows (64 and a row with D), and a round begins at one of the 64
// rows of position 0 (the row a B after the D of the wrap chose), so a
// place repeats within 65 rounds. Real songs take one or two.
constexpr uint32_t kTickLimit = 6 * 65 * 128 * 66;

// The module as the loader sees it with no sample data: samples sound but
// never steer the song, and without them the session neither writes nor
// loads megabytes. The header and the patterns the song can play stay.
std::vector<uint8_t> WithoutSamples(const std::vector<uint8_t>& plain) {
  bool layout31 = false;
  if (plain.size() >= player::kHeaderBytes) {
    auto word = [&](size_t i) { return static_cast<uint16_t>(plain[i] | (plain[i + 1] << 8)); };
    layout31 = static_cast<uint16_t>(word(1080) + word(1082)) == player::kSignatureSum;
  }
  size_t patternsAt = layout31 ? player::kHeaderBytes : 600;
  std::vector<uint8_t> copy(plain.begin(),
                            plain.begin() + static_cast<long>(std::min(plain.size(), patternsAt + 64 * size_t{player::kPatternBytes})));
  for (int k = 0; k < (layout31 ? 31 : 15); ++k) {
    size_t length = 20 + 30 * static_cast<size_t>(k) + 22;
    if (length + 1 < copy.size()) copy[length] = copy[length + 1] = 0;
  }
  return copy;
}

}  // namespace

PlayTime ComputePlayTime(const std::vector<uint8_t>& plainModule) {
  PlayTime time;
  PlayTime* out = &time;
  std::string failure;
  try {
    Session session(WithoutSamples(plainModule));
    int status = session.Run([&] {
      PrepareSong({});
      // What PlayerStart does before it starts the timer.
      player::ResetChannels();
      // A rate that effect F sets counts from the next interrupt on; the
      // interrupts between ticks are counted in one step.
      const uint32_t start = NextRowPlace();
      std::unordered_set<uint32_t> seen;
      bool passed = false;
      for (uint32_t tick = 0; tick < kTickLimit && !passed && failure.empty(); ++tick) {
        uint32_t interrupts = InterruptsToNextTick();
        if (interrupts == 0) {
          failure = "the player's tick rate is 0";
          continue;
        }
        out->interrupts += interrupts;
        if (player::Player.TickCounter >= player::kTicksPerRow - 1) {
          uint32_t place = NextRowPlace();
          if (!seen.insert(place).second) {
            // This row tick begins the repeat.
            passed = true;
            out->loops = place != start;
            out->loopPosition = PositionOf(place);
            out->loopRow = RowOffsetOf(place) / player::kRowBytes;
            continue;
          }
          ++out->rows;
        }
        player::PlayerTick();
      }
      if (!passed && failure.empty()) failure = "the song does not repeat";
      out->seconds = static_cast<double>(out->interrupts) * player::Player.TimerDivisor / pc::kPitClockHz;
      player::PlayerShutdown();
    });
    if (status != -1 && failure.empty()) failure = "the player stopped: " + session.errorText();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) throw tools::Failure(failure);
  return time;
}

std::string FormatPlayTime(const PlayTime& time) {
  auto tenths = static_cast<uint64_t>(std::llround(time.seconds * 10));
  char text[96];
  std::snprintf(text, sizeof text, "%llu:%02llu.%llu", static_cast<unsigned long long>(tenths / 600),
                static_cast<unsigned long long>(tenths % 600 / 10), static_cast<unsigned long long>(tenths % 10));
  std::string s = text;
  if (time.loops) {
    s += " (loops at position " + std::to_string(time.loopPosition) + " row " + std::to_string(time.loopRow) + ")";
  } else {
    s += " (ends)";
  }
  return s;
}

}  // namespace introtool
