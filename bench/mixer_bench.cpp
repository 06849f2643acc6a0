// The player's hot paths: the per-sample mix with four voices, the same
// work as a plain loop over native arrays, a tick of the sequencer, and the
// whole interrupt path on the emulated PC with a device's sound.
#include <benchmark/benchmark.h>

#include <vector>

#include "intro_files/song.h"
#include "intro_files/sound_devices.h"
#include "platform/machine.h"
#include "player/memory/player_memory.h"
#include "player/mixer/mixer.h"
#include "player/sequencer/sequencer.h"
#include "player/tables/tables.h"

namespace {

// A player with four voices on one looping sample and a pattern of notes
// and effects on every row.
struct Rig {
  explicit Rig(uint16_t device = 0x0378) : machine(intro_files::MachineConfigFor(device)), scope(machine) {
    player::ResetPlayerMemory();
    const intro_files::SongSetup setup{device};
    intro_files::InitPlayer(setup);
    uint16_t patterns = player::PoolAlloc(player::kModulePool, 1024);
    pc::FillMemory(pc::FarPtr{0, patterns}, 0, 1024);
    player::Player.RowPointer.segment = patterns;
    player::Player.LoadedPatternCount = 1;
    player::Player.SongLength = 1;
    uint16_t sample = player::PoolAlloc(player::kModulePool, 4096 + 272);
    for (uint16_t i = 0; i < 4096 + 272; ++i) {
      pc::PokeByte(pc::FarPtr{i, sample}, static_cast<uint8_t>(i < 4096 ? (i * 37) & 0xFF : 0));
    }
    player::SetBlockWord(player::kSampleDataSegmentOffset + 2, sample);
    player::SetBlockWord(player::kSampleVolumeOffset + 2, 48);
    player::SetBlockWord(player::kSampleLoopStartOffset + 2, 1024);
    player::SetBlockWord(player::kSampleEndOffset + 2, 4096);
    const uint16_t periods[4] = {428, 339, 285, 214};
    const uint8_t effects[4] = {0x0, 0x4, 0xA, 0x3};
    const uint8_t params[4] = {0x37, 0x44, 0x01, 0x08};
    for (int row = 0; row < 64; ++row) {
      for (int c = 0; c < 4; ++c) {
        uint16_t period = row % 4 == 0 ? periods[(c + row / 4) % 4] : 0;
        uint8_t cell[4] = {static_cast<uint8_t>(period >> 8), static_cast<uint8_t>(period),
                           static_cast<uint8_t>((period ? 0x10 : 0) | effects[c]), params[c]};
        pc::CopyToMemory(pc::FarPtr{static_cast<uint16_t>(row * 16 + c * 4), patterns}, cell, 4);
      }
    }
    intro_files::BuildMixingTables(setup);
    player::ResetChannels();
    player::PlayerTick();  // row 0: all four voices start
  }
  pc::Machine machine;
  pc::MachineScope scope;
};

void BM_MixSampleFourVoices(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) benchmark::DoNotOptimize(player::MixSample());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MixSampleFourVoices);

// The same additions and lookups on native arrays: the floor to compare with.
void BM_PlainLoopFourVoices(benchmark::State& state) {
  std::vector<int8_t> volume(65 * 256);
  for (int r = 0; r <= 64; ++r) {
    for (int j = 0; j < 256; ++j) volume[r * 256 + j] = static_cast<int8_t>((r * static_cast<int8_t>(j)) / 64);
  }
  std::vector<uint8_t> sample(4096 + 272);
  for (size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<uint8_t>(i * 37);
  struct V {
    uint16_t frac, pos, stepFrac, stepInt, end, loop;
    uint8_t vol;
  } voices[4] = {{0xFFFF, 0, 0xB48D, 0, 4096, 1024, 48}, {0xFFFF, 0, 0x1234, 1, 4096, 1024, 48},
                 {0xFFFF, 0, 0x692B, 1, 4096, 1024, 48}, {0xFFFF, 0, 0xAC17, 2, 4096, 1024, 48}};
  for (auto _ : state) {
    uint16_t sum = 512;
    for (V& v : voices) {
      uint32_t f = uint32_t{v.frac} + v.stepFrac;
      v.frac = static_cast<uint16_t>(f);
      auto p = static_cast<uint16_t>(v.pos + v.stepInt + (f >> 16));
      int8_t s = volume[v.vol * 256 + sample[p]];
      if (p >= v.end) p = v.loop;
      v.pos = p;
      sum = static_cast<uint16_t>(sum + s);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainLoopFourVoices);

void BM_PlayerTick(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) player::PlayerTick();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayerTick);

// One second of the mixer interrupt on the machine, with the device's port
// writes and (where the device makes sound) its band-limited output, taken
// every 10 ms as a window host takes it: every device of the table, those on
// a port at the printer port's.
void BM_InterruptPathOneSecond(benchmark::State& state) {
  auto device = static_cast<uint16_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Rig rig(device);
    player::PlayerStart();
    std::vector<int16_t> sound;
    state.ResumeTiming();
    pc::Ticks end = rig.machine.now() + pc::kPitClockHz;
    while (rig.machine.now() < end) {
      rig.machine.AdvanceTo(rig.machine.now() + pc::kPitClockHz / 100);
      rig.machine.sound().RenderTo(rig.machine.now());
      rig.machine.sound().TakeSamples(&sound);
    }
    benchmark::DoNotOptimize(sound.data());
  }
  state.SetItemsProcessed(state.iterations() * (pc::kPitClockHz / player::kTimerDivisor));
}
BENCHMARK(BM_InterruptPathOneSecond)
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (const intro_files::SoundDevice& d : intro_files::SoundDevices()) b->Arg(intro_files::ExampleCode(d));
    })
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
