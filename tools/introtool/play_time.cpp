#include "tools/introtool/play_time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <unordered_set>

#include "intro_files/session.h"
#include "intro_files/song.h"
#include "player/loader/loader.h"
#include "player/memory/player_memory.h"
#include "player/mixer/mixer.h"
#include "player/sequencer/sequencer.h"
#include "support/failure.h"
#include "support/progress.h"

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
  const player::ModuleLayout& layout = player::LayoutOf(player::HasSignature31(plain.data(), plain.size()));
  std::vector<uint8_t> copy(plain.begin(), plain.begin() + static_cast<long>(std::min(
                                               plain.size(), layout.patterns + 64 * size_t{player::kPatternBytes})));
  for (int k = 1; k <= layout.samples; ++k) {
    size_t length = player::SampleRecordAt(k) + player::kSampleLengthAt;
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
    intro_files::Session session(WithoutSamples(plainModule));
    int status = session.Run([&] {
      intro_files::PrepareSong({});
      // What PlayerStart does before it starts the timer.
      player::ResetChannels();
      // A rate that effect F sets counts from the next interrupt on; the
      // interrupts between ticks are counted in one step.
      const uint32_t start = intro_files::NextRowPlace();
      std::unordered_set<uint32_t> seen;
      bool passed = false;
      for (uint32_t tick = 0; tick < kTickLimit && !passed && failure.empty(); ++tick) {
        uint32_t interrupts = intro_files::InterruptsToNextTick();
        if (interrupts == 0) {
          failure = "the player's tick rate is 0";
          continue;
        }
        out->interrupts += interrupts;
        if (player::Player.TickCounter >= player::kTicksPerRow - 1) {
          uint32_t place = intro_files::NextRowPlace();
          if (!seen.insert(place).second) {
            // This row tick begins the repeat.
            passed = true;
            out->loops = place != start;
            out->loopPosition = intro_files::PositionOf(place);
            out->loopRow = intro_files::RowOffsetOf(place) / player::kRowBytes;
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
  if (!failure.empty()) throw support::Failure(failure);
  return time;
}

std::string FormatPlayTime(const PlayTime& time) {
  std::string s = support::Progress::FormatTime(time.seconds);
  if (time.loops) {
    s += " (loops at position " + std::to_string(time.loopPosition) + " row " + std::to_string(time.loopRow) + ")";
  } else {
    s += " (ends)";
  }
  return s;
}

}  // namespace introtool
