#include "tools/introtool/render.h"

#include <cmath>

#include "player/loader/loader.h"
#include "player/memory/player_memory.h"
#include "player/mixer/mixer.h"
#include "player/tables/tables.h"
#include "tools/introtool/session.h"

namespace introtool {

namespace {
constexpr uint16_t kMixingRate = 12000;
constexpr uint16_t kBaseRate = 8000;
constexpr double kInterruptsPerSecond = 1193181.0 / 98;
// A song that never wraps (its jumps loop it forever) stops after this.
constexpr double kLongestSong = 30 * 60;

bool ParsePort(const std::string& text, uint16_t* port) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || v > 0xFFFF) return false;
  *port = static_cast<uint16_t>(v);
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

  double limit = options.seconds > 0 ? options.seconds : kLongestSong;
  auto interrupts = static_cast<uint64_t>(std::llround(limit * kInterruptsPerSecond));
  pc::Ticks startTime = 0;
  int status = session.Run([&] {
    if (player::PlayerInit(kMixingRate, options.device) != 0) {
      result.error = "the player's memory was refused";
      return;
    }
    uint8_t name[65] = {3, 'm', 'o', 'd'};
    if (uint8_t r = player::LoadModule(name)) {
      static const char* const kWhy[] = {"", "the file could not be opened", "a block could not be allocated",
                                         "it cannot be loaded (a read failed, or more than 63 patterns are played)",
                                         "", "the player is not initialised"};
      result.error = std::string("LoadModule gave ") + std::to_string(r) + ": " + (r < 6 ? kWhy[r] : "");
      player::PlayerShutdown();
      return;
    }
    player::BuildStepTable(player::kStepTableOffset, kMixingRate, kBaseRate);
    player::BuildVolumeTable();
    startTime = m.now();
    player::PlayerStart();
    int wraps = 0;
    bool first = true;
    for (uint64_t i = 0; i < interrupts; ++i) {
      uint8_t ticksBefore = player::Player.TickCounter;
      pc::WaitForInterrupt();
      if (options.wantMixed) result.mixed.push_back(player::Player.MixedValue);
      // The song has wrapped when a row tick reads the first row of order
      // position 0 again (RowCounter counts the rows of a pattern read).
      bool rowTick = player::Player.TickCounter == 0 && ticksBefore != 0;
      if (rowTick && player::Player.OrderPosition == 0 && player::Player.RowCounter == 1) {
        if (!first && options.seconds <= 0 && ++wraps >= options.loops) break;
        first = false;
      }
      if (options.progress && (i & 0xFFFF) == 0) options.progress(static_cast<double>(i) / static_cast<double>(interrupts));
    }
    pc::Ticks end = m.now();
    player::PlayerShutdown();
    if (options.wantSound) {
      m.sound().RenderTo(end);
      m.sound().TakeSamples(&result.sound);
      // From PlayerStart on.
      auto skip = static_cast<size_t>(startTime * uint64_t{pc::kSoundRate} / pc::kPitClockHz);
      result.sound.erase(result.sound.begin(), result.sound.begin() + static_cast<long>(std::min(skip, result.sound.size())));
    }
    result.seconds = static_cast<double>(end - startTime) / pc::kPitClockHz;
  });
  if (status != -1 && result.error.empty()) result.error = session.errorText();
  if (options.progress) options.progress(1.0);
  return result;
}

}  // namespace introtool
