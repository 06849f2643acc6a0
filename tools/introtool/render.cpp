#include "tools/introtool/render.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "platform/sound/exact_math.h"
#include "platform/sound/sound.h"
#include "player/loader/loader.h"
#include "player/memory/player_memory.h"
#include "player/mixer/mixer.h"
#include "player/sequencer/sequencer.h"
#include "player/tables/tables.h"
#include "tools/introtool/session.h"

namespace introtool {

namespace {

constexpr uint16_t kMixingRate = 12000;
constexpr uint16_t kBaseRate = 8000;
// Before the song starts, the device plays the player's silence for 0.25 s:
// long enough for every output stage to settle (the speaker's cone within
// 20 ms, the DC blocker's 7 Hz pole sees no step at all).
constexpr int kSettleInterrupts = 3044;
// The sound is taken from the machine every this many interrupts (0.34 s).
constexpr uint64_t kChunkInterrupts = 4096;
// A device code whose output goes nowhere, for runs that need no sound.
constexpr uint16_t kNoDevice = 0x0300;
constexpr double kLn10 = 2.302585092994045684;

bool ParsePort(const std::string& text, uint16_t* port) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || v > 0xFFFF) return false;
  *port = static_cast<uint16_t>(v);
  return true;
}

uint64_t InterruptsIn(double seconds) { return static_cast<uint64_t>(std::llround(seconds * kInterruptsPerSecond)); }

// Where the sequencer reads its next row: order position, the row's offset
// in the pattern block, and the rows read of this pattern so far.
uint32_t NextRowPlace() {
  auto row = static_cast<uint16_t>(player::Player.RowPointer.offset - player::Player.PatternStart);
  return uint32_t{player::Player.OrderPosition} << 24 | uint32_t{row} << 8 | player::Player.RowCounter;
}

// Counts the passes of the song from the places of the rows read.
class PassCounter {
 public:
  // The row at `place` has been read; true when it begins a new pass.
  bool RowRead(uint32_t place) {
    if (seen_.insert(place).second) return false;
    seen_.clear();
    seen_.insert(place);
    ++passes_;
    return true;
  }
  int passes() const { return passes_; }

 private:
  std::unordered_set<uint32_t> seen_;
  int passes_ = 0;
};

// PlayerInit, LoadModule and the tables, as the intro prepares its music.
bool PrepareSong(uint16_t device, std::string* error) {
  if (player::PlayerInit(kMixingRate, device) != 0) {
    *error = "the player's memory was refused";
    return false;
  }
  uint8_t name[65] = {3, 'm', 'o', 'd'};
  if (uint8_t r = player::LoadModule(name)) {
    static const char* const kWhy[] = {"", "the file could not be opened", "a block could not be allocated",
                                       "it cannot be loaded (a read failed, or more than 63 patterns are played)",
                                       "", "the player is not initialised"};
    *error = std::string("LoadModule gave ") + std::to_string(r) + ": " + (r < 6 ? kWhy[r] : "");
    player::PlayerShutdown();
    return false;
  }
  player::BuildStepTable(player::kStepTableOffset, kMixingRate, kBaseRate);
  player::BuildVolumeTable();
  return true;
}

}  // namespace

bool ParseDevice(const std::string& text, uint16_t* device, std::string* error) {
  uint16_t port = 0;
  if (text == "sb") {
    *device = player::kSoundBlasterDevice;
  } else if (text == "speaker") {
    *device = 0;
  } else if (text.rfind("dac:", 0) == 0 && ParsePort(text.substr(4), &port) && port >= 0x100 && port < 0x8000 &&
             port != player::kSoundBlasterDevice) {
    *device = port;
  } else if (text.rfind("lpt:", 0) == 0 && ParsePort(text.substr(4), &port) && port <= 0x3FD) {
    *device = static_cast<uint16_t>(0x8000 | port);
  } else {
    *error = "unknown device '" + text + "': use sb, speaker, dac:PORT (0x100..0x7FFF) or lpt:BASE (up to 0x3FD)";
    return false;
  }
  return true;
}

RenderResult RenderModule(const std::vector<uint8_t>& plainModule, const RenderOptions& options) {
  RenderResult result;
  pc::MachineConfig config;
  player::DeviceKind kind = player::KindOf(options.device);
  if (kind == player::DeviceKind::kByteDac) config.dacPort = options.device;
  if (kind == player::DeviceKind::kParallelDac10) config.parallelDacBase = options.device & player::kParallelDacMask;
  Session session(plainModule, config);
  pc::Machine& m = session.machine();
  bool toEnd = options.seconds <= 0;
  uint64_t interrupts = InterruptsIn(toEnd ? options.maxSeconds : options.seconds);

  std::vector<int16_t> chunk;
  auto takeSound = [&] {
    m.sound().RenderTo(m.now());
    chunk.clear();
    m.sound().TakeSamples(options.wantSound ? &chunk : nullptr);
    if (!options.wantSound) return;
    if (options.soundSink) {
      if (!chunk.empty()) options.soundSink(chunk.data(), chunk.size());
    } else {
      result.sound.insert(result.sound.end(), chunk.begin(), chunk.end());
    }
  };

  int status = session.Run([&] {
    if (!PrepareSong(options.device, &result.error)) return;
    player::PlayerStart();
    // First the device plays the player's silence, the sequencer held and
    // every voice off, so that the song starts from the level the device
    // rests at while the player runs. For the speaker that differs from its
    // rest before: silence is a low pulse of 35 in every 98 timer clocks,
    // which holds the cone driven two thirds of the time, where it rested
    // undriven until the player began; the cone's high-pass would turn
    // that step into a click of about -10 dBFS at the first sample.
    player::TickIncrement = 0;
    for (int i = 0; i < kSettleInterrupts; ++i) pc::WaitForInterrupt();
    // Then the song from its start, as PlayerStart sets it, on a timer and
    // a device already running.
    pc::DisableInterrupts();
    player::ResetChannels();
    pc::EnableInterrupts();
    pc::Ticks startTime = m.now();
    m.sound().RenderTo(startTime);
    m.sound().TakeSamples(nullptr);

    PassCounter passes;
    bool ended = false;
    for (uint64_t i = 0; i < interrupts && !ended; ++i) {
      bool rowTickDue = player::Player.TickCounter >= player::kTicksPerRow - 1;
      uint32_t place = NextRowPlace();
      pc::WaitForInterrupt();
      if (options.wantMixed) result.mixed.push_back(player::Player.MixedValue);
      if (rowTickDue && player::Player.TickCounter == 0 && passes.RowRead(place)) {
        ended = toEnd && passes.passes() >= options.loops;
      }
      if ((i + 1) % kChunkInterrupts == 0) {
        takeSound();
        if (options.progress) options.progress(static_cast<double>(m.now() - startTime) / pc::kPitClockHz);
      }
    }
    takeSound();
    result.seconds = static_cast<double>(m.now() - startTime) / pc::kPitClockHz;
    result.passes = passes.passes();
    result.cut = toEnd ? passes.passes() < options.loops : passes.passes() == 0;
    player::PlayerShutdown();
  });
  if (status != -1 && result.error.empty()) result.error = session.errorText();
  if (options.progress && result.error.empty()) options.progress(result.seconds);
  return result;
}

double PlannedSeconds(const std::vector<uint8_t>& plainModule, const RenderOptions& options, std::string* error) {
  if (options.seconds > 0) return static_cast<double>(InterruptsIn(options.seconds)) / kInterruptsPerSecond;
  uint64_t limit = InterruptsIn(options.maxSeconds);
  uint64_t count = 0;
  Session session(plainModule);
  int status = session.Run([&] {
    if (!PrepareSong(kNoDevice, error)) return;
    player::ResetChannels();
    // The mixer's tick timing: TickIncrement added on every interrupt, a
    // tick on each carry out of 16 bits.
    PassCounter passes;
    for (;;) {
      uint32_t increment = player::TickIncrement;
      uint32_t accumulator = player::Player.TickAccumulator;
      if (increment == 0) {
        count = limit;  // no tick ever again
        break;
      }
      uint32_t wait = (0x10000 - accumulator + increment - 1) / increment;
      if (count + wait > limit) {
        count = limit;
        break;
      }
      count += wait;
      player::Player.TickAccumulator = static_cast<uint16_t>(accumulator + wait * increment);
      bool rowTick = player::Player.TickCounter >= player::kTicksPerRow - 1;
      uint32_t place = NextRowPlace();
      player::PlayerTick();
      if (rowTick && passes.RowRead(place) && passes.passes() >= options.loops) break;
    }
    player::PlayerShutdown();
  });
  if (status != -1 && error->empty()) *error = session.errorText();
  if (!error->empty()) return -1;
  return static_cast<double>(count) / kInterruptsPerSecond;
}

Gain::Gain(double db) : factor_(pc::sound_math::Exp(db * kLn10 / 20)), unity_(db == 0) {}

Gain Gain::ToPeak(int peak, double targetDbfs) {
  if (peak <= 0) return Gain(0.0);
  return Gain(pc::sound_math::Exp(targetDbfs * kLn10 / 20) * 32768.0 / peak, false);
}

double Gain::db() const { return unity_ ? 0.0 : 20 * std::log10(factor_); }

void Gain::Apply(int16_t* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    int v = samples[i];
    if (!unity_) {
      double scaled = std::floor(v * factor_ + 0.5);
      if (scaled > 32767 || scaled < -32768) ++clipped_;
      v = static_cast<int>(std::clamp(scaled, -32768.0, 32767.0));
      samples[i] = static_cast<int16_t>(v);
    }
    peak_ = std::max(peak_, std::abs(v));
  }
}

double PeakDbfs(int peak) {
  return peak > 0 ? 20 * std::log10(peak / 32768.0) : -std::numeric_limits<double>::infinity();
}

}  // namespace introtool
