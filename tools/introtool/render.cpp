#include "tools/introtool/render.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "intro_files/session.h"
#include "intro_files/song.h"
#include "intro_files/sound_devices.h"
#include "platform/sound/exact_math.h"
#include "platform/sound/sound.h"
#include "player/loader/loader.h"
#include "player/memory/player_memory.h"
#include "player/mixer/mixer.h"
#include "player/sequencer/sequencer.h"
#include "player/tables/tables.h"
#include "support/failure.h"
#include "support/stop.h"

namespace introtool {

namespace {

// The sound is taken from the machine every this many interrupts (0.34 s).
constexpr uint64_t kChunkInterrupts = 4096;
constexpr double kLn10 = 2.302585092994045684;

uint64_t InterruptsIn(double seconds) { return static_cast<uint64_t>(std::llround(seconds * kInterruptsPerSecond)); }

// An end of a run by the run time's error stop, which says why: the
// module cannot be played. An end without a word is taken as the song's.
void ThrowIfErrorStop(int status, const intro_files::Session& session, const std::string& name) {
  if (status != -1 && !session.errorText().empty()) throw support::Failure(name + ": " + session.errorText());
}

// The timer interrupts RenderModule plays with `options`.
int64_t PlanInterrupts(const std::vector<uint8_t>& plainModule, const std::string& name, const RenderOptions& options) {
  if (options.seconds > 0) return static_cast<int64_t>(InterruptsIn(options.seconds));
  uint64_t limit = InterruptsIn(options.maxSeconds);
  uint64_t count = 0;
  intro_files::Session session(plainModule);
  int status = session.Run([&] {
    intro_files::PrepareSong({}, name);
    player::ResetChannels();
    intro_files::PassCounter passes;
    for (;;) {
      uint32_t wait = intro_files::InterruptsToNextTick();
      if (wait == 0 || count + wait > limit) {
        count = limit;  // no tick ever again, or past the limit
        break;
      }
      count += wait;
      bool rowTick = player::Player.TickCounter >= player::kTicksPerRow - 1;
      uint32_t place = intro_files::NextRowPlace();
      player::PlayerTick();
      if (rowTick && passes.RowRead(place) && passes.passes() >= options.loops) break;
    }
    player::PlayerShutdown();
  });
  ThrowIfErrorStop(status, session, name);
  return static_cast<int64_t>(count);
}

}  // namespace

RenderResult RenderModule(const std::vector<uint8_t>& plainModule, const std::string& name,
                          const RenderOptions& options) {
  RenderResult result;
  // A stream that says its length first: the song is planned before it is
  // played, on a session of its own (one machine is bound at a time).
  const bool announce = options.wantSound && options.soundLength;
  int64_t plannedInterrupts = announce ? PlanInterrupts(plainModule, name, options) : 0;
  // Nothing is kept beyond one chunk when the sinks take the output.
  std::vector<int16_t> chunk;
  std::vector<uint16_t> mixed;
  uint64_t announced = 0, delivered = 0;
  // With the sound's thread, called on that thread (while this one waits
  // or runs the machine, which touches nothing of this). Made before the
  // session, whose end ends the thread: on every way out, the thread is
  // gone before what this uses.
  auto giveSound = [&](int16_t* samples, size_t count) {
    if (announce) count = static_cast<size_t>(std::min<uint64_t>(count, announced - delivered));
    if (count == 0) return;
    delivered += count;
    if (options.soundSink) {
      options.soundSink(samples, count);
    } else {
      result.sound.insert(result.sound.end(), samples, samples + count);
    }
  };
  intro_files::Session session(plainModule, intro_files::MachineConfigFor(options.device));
  pc::Machine& m = session.machine();
  if (!options.wantSound) m.sound().DropSound();  // the mixed values alone: no sound is made
  bool toEnd = options.seconds <= 0;
  uint64_t interrupts = InterruptsIn(toEnd ? options.maxSeconds : options.seconds);

  auto takeSound = [&](bool last) {
    m.sound().RenderTo(m.now());
    chunk.clear();
    std::vector<int16_t>* into = options.wantSound ? &chunk : nullptr;
    if (last) {
      m.sound().TakeSamples(into);
    } else {
      m.sound().TakeFinishedSamples(into);
    }
    // Nothing here when the sound's thread gives the sound: `delivered` is its.
    if (!chunk.empty()) giveSound(chunk.data(), chunk.size());
    if (options.mixedSink && !mixed.empty()) {
      options.mixedSink(mixed.data(), mixed.size());
      mixed.clear();
    }
  };

  int status = session.Run([&] {
    intro_files::PrepareSong({options.device}, name);
    intro_files::StartSongSettled();
    pc::Ticks startTime = m.now();
    m.sound().RenderTo(startTime);
    m.sound().TakeSamples(nullptr);
    if (announce) {
      // The sound runs from the start to the last interrupt's end, and every
      // interrupt ends alike: the interrupts planned, one timer period each.
      pc::Ticks period = player::Player.TimerDivisor == 0 ? 0x10000 : player::Player.TimerDivisor;
      pc::Ticks end = startTime + static_cast<uint64_t>(plannedInterrupts) * period;
      announced = pc::SamplesBefore(end) - pc::SamplesBefore(startTime);
      options.soundLength(announced);
    }
    // From the start on, the sound's thread renders the sound and gives it.
    if (options.wantSound && options.soundThreads > 0) m.sound().RenderInBackground(giveSound, options.soundThreads);

    intro_files::PassCounter passes;
    bool ended = false;
    for (uint64_t i = 0; i < interrupts && !ended;) {
      // Up to the next tick, which alone changes what the loop looks at, the
      // interrupts go by in one call, as far as the chunk's end; the mixed
      // values want every interrupt's.
      uint64_t room = std::min(interrupts, (i / kChunkInterrupts + 1) * kChunkInterrupts) - i;
      uint64_t quiet = options.wantMixed ? 0 : std::min(room, player::InterruptsBeforeNextTick());
      if (quiet > 0) {
        m.HaltTimes(quiet);
        i += quiet;
      } else {
        bool rowTickDue = player::Player.TickCounter >= player::kTicksPerRow - 1;
        uint32_t place = rowTickDue ? intro_files::NextRowPlace() : 0;  // read only when a row may start
        pc::WaitForInterrupt();
        if (options.wantMixed) (options.mixedSink ? mixed : result.mixed).push_back(player::Player.MixedValue);
        if (rowTickDue && player::Player.TickCounter == 0 && passes.RowRead(place)) {
          ended = toEnd && passes.passes() >= options.loops;
        }
        ++i;
      }
      if (i % kChunkInterrupts == 0) {
        support::ThrowIfStopRequested();  // Ctrl+C: the session's folder goes, nothing is written
        takeSound(false);
        if (options.progress) options.progress(static_cast<double>(m.now() - startTime) / pc::kPitClockHz);
      }
    }
    takeSound(true);
    if (announce && delivered < announced) {
      // Held to the count announced: silence makes up what is missing.
      std::vector<int16_t> fill(static_cast<size_t>(announced - delivered), 0);
      giveSound(fill.data(), fill.size());
    }
    result.seconds = static_cast<double>(m.now() - startTime) / pc::kPitClockHz;
    result.passes = passes.passes();
    result.cut = toEnd ? passes.passes() < options.loops : passes.passes() == 0;
    player::PlayerShutdown();
  });
  ThrowIfErrorStop(status, session, name);
  if (options.progress) options.progress(result.seconds);
  return result;
}

double PlannedSeconds(const std::vector<uint8_t>& plainModule, const std::string& name, const RenderOptions& options) {
  return static_cast<double>(PlanInterrupts(plainModule, name, options)) / kInterruptsPerSecond;
}

Gain::Gain(double db) : factor_(pc::sound_math::Exp(db * kLn10 / 20)), unity_(db == 0) {}

Gain Gain::ToPeak(int peak, double targetDbfs) {
  if (peak <= 0) return Gain(0.0);
  return Gain(pc::sound_math::Exp(targetDbfs * kLn10 / 20) * 32768.0 / peak, false);
}

double Gain::db() const { return unity_ ? 0.0 : 20 * std::log10(factor_); }

void Gain::Apply(int16_t* samples, size_t count) {
  int peak = peak_;
  if (unity_) {
    // Only the peak: the largest and the smallest sample, in a loop the
    // compiler does in vectors.
    int16_t high = 0, low = 0;
    for (size_t i = 0; i < count; ++i) {
      high = std::max(high, samples[i]);
      low = std::min(low, samples[i]);
    }
    peak_ = std::max({peak, int{high}, -int{low}});
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    double scaled = std::floor(samples[i] * factor_ + 0.5);
    if (scaled > 32767 || scaled < -32768) ++clipped_;
    int v = static_cast<int>(std::clamp(scaled, -32768.0, 32767.0));
    samples[i] = static_cast<int16_t>(v);
    peak = std::max(peak, std::abs(v));
  }
  peak_ = peak;
}

double PeakDbfs(int peak) {
  return peak > 0 ? 20 * std::log10(peak / 32768.0) : -std::numeric_limits<double>::infinity();
}

}  // namespace introtool
