// LoadModule on any bytes, then the song played a little through the Sound
// Blaster: nothing may crash, hang or touch memory outside its own.
#include <cstdint>
#include <cstring>
#include <vector>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "intro_files/song.h"
#include "platform/machine.h"
#include "player/loader/loader.h"
#include "player/memory/player_memory.h"
#include "player/mixer/mixer.h"
#include "player/sequencer/sequencer.h"
#include "player/tables/tables.h"

namespace {
std::filesystem::path Folder() {
  static const std::filesystem::path folder = [] {
    auto f = std::filesystem::temp_directory_path() / ("fuzz-load-" + std::to_string(getpid()));
    std::filesystem::create_directories(f);
    return f;
  }();
  return folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::ofstream(Folder() / "mod", std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  pc::MachineConfig config;
  config.directory = Folder();
  pc::Machine machine(config);
  pc::MachineScope scope(machine);
  player::ResetPlayerMemory();
  try {
    const intro_files::SongSetup setup{player::kSoundBlasterDevice};
    if (intro_files::LoadSong(setup) == 0) {
      // The mixing tables depend on the rates alone: made for the first
      // input, then copied into the same place of the player's block.
      static std::vector<uint8_t> volumeTable, stepTables;
      uint8_t* block = pc::MemoryBytes() + pc::Linear(pc::FarPtr{0, player::Player.PlayerBlockSegment});
      uint8_t* volume = block + player::kVolumeTableOffset;
      uint8_t* steps = block + player::kStepTableOffset;
      constexpr size_t kVolumeBytes = player::kChannelStateOffset - player::kVolumeTableOffset;
      constexpr size_t kStepBytes = player::kPlayerBlockSize - player::kStepTableOffset;
      if (volumeTable.empty()) {
        intro_files::BuildMixingTables(setup);
        volumeTable.assign(volume, volume + kVolumeBytes);
        stepTables.assign(steps, steps + kStepBytes);
      } else {
        std::memcpy(volume, volumeTable.data(), kVolumeBytes);
        std::memcpy(steps, stepTables.data(), kStepBytes);
      }
      player::PlayerStart();
      // A two-hundredth of a second of the mixer's interrupts through the
      // device, then the sequencer alone for two seconds' worth of ticks
      // (100 ticks, 16 rows and their effects) with an interrupt after
      // each, so that a fuzzing run tries a thousand files a second.
      machine.AdvanceTo(machine.now() + pc::Ticks{pc::kPitClockHz} / 200);
      for (int tick = 0; tick < 100; ++tick) {
        player::PlayerTick();
        machine.AdvanceTo(machine.now() + player::kTimerDivisor);
      }
      machine.sound().RenderTo(machine.now());
      machine.sound().TakeSamples(nullptr);
      player::PlayerShutdown();
    }
  } catch (const pc::ProgramExit&) {
  }
  return 0;
}
