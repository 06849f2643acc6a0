/*
 * Brings the player up in a fixed order: PlayerInit, LoadModule of "mod", then the step and volume
 * tables. Prepare throws on a refusal where LoadSong returns a code, and both shut the player down
 * if the load fails. Once the song runs, the last two functions work on the sequencer's shared
 * state: one reads its place, the other moves its tick accumulator on.
 */
#include "intro_files/song.h"

#include "platform/pc.h"
#include "player/loader/loader.h"
#include "player/memory/player_memory.h"
#include "player/mixer/mixer.h"
#include "player/sequencer/sequencer.h"
#include "player/tables/tables.h"
#include "support/failure.h"

namespace intro_files {

namespace {

const char* WhyNotLoaded(uint8_t result) {
  switch (result) {
    case player::kLoadOpenFailed:
      return "the file could not be opened";
    case player::kLoadNoMemory:
      return "a block could not be allocated";
    case player::kLoadReadFailed:
      return "it cannot be loaded (a read failed, or more than 63 patterns are played)";
    case player::kLoadNotInitialised:
      return "the player is not initialised";
    default:
      return "";
  }
}

// LoadModule of "mod", the file the intro plays, from the machine's folder.
uint8_t LoadModFile() {
  // A length byte comes before the characters, so a longer name needs the 3 changed too.
  uint8_t name[65] = {3, 'm', 'o', 'd'};
  return player::LoadModule(name);
}

// PrepareSong, its refusal's message after `prefix`.
void Prepare(const SongSetup& setup, const std::string& prefix) {
  if (!InitPlayer(setup)) throw support::Failure(prefix + "the player's memory was refused");
  if (uint8_t r = LoadModFile()) {
    player::PlayerShutdown();
    throw support::Failure(prefix + "the intro's loader refuses it (LoadModule result " + std::to_string(r) + ": " +
                         WhyNotLoaded(r) + ")");
  }
  BuildMixingTables(setup);
}

}  // namespace

bool InitPlayer(const SongSetup& setup) { return player::PlayerInit(setup.mixingRate, setup.device) == 0; }

uint8_t LoadSong(const SongSetup& setup) {
  if (!InitPlayer(setup)) return player::kLoadNoMemory;
  uint8_t result = LoadModFile();
  // On success the player stays initialised but has no mixing tables yet; BuildMixingTables is the
  // caller's to run.
  if (result != 0) player::PlayerShutdown();
  return result;
}

void BuildMixingTables(const SongSetup& setup) {
  player::BuildStepTable(player::kStepTableOffset, setup.mixingRate, setup.baseRate);
  player::BuildVolumeTable();
}

void PrepareSong(const SongSetup& setup) { Prepare(setup, ""); }

void PrepareSong(const SongSetup& setup, const std::string& name) { Prepare(setup, name + ": "); }

void StartSongSettled(int settleInterrupts) {
  player::PlayerStart();
  player::TickIncrement = 0;  // the sequencer held; every voice is off
  for (int i = 0; i < settleInterrupts; ++i) pc::WaitForInterrupt();
  // The song from its start, as PlayerStart sets it, on a timer and a
  // device already running.
  pc::DisableInterrupts();
  // With interrupts off, no timer interrupt can run the player on half-reset channels.
  player::ResetChannels();
  pc::EnableInterrupts();
}

uint32_t NextRowPlace() {
  auto row = static_cast<uint16_t>(player::Player.RowPointer.offset - player::Player.PatternStart);
  // Position 2, row offset 0x40 and count 1 give 0x02004001; PositionOf and RowOffsetOf undo these
  // shifts.
  return uint32_t{player::Player.OrderPosition} << 24 | uint32_t{row} << 8 | player::Player.RowCounter;
}

uint32_t InterruptsToNextTick() {
  uint32_t increment = player::TickIncrement;
  if (increment == 0) return 0;
  uint32_t accumulator = player::Player.TickAccumulator;
  // Rounds up to the first interrupt that carries: from 0xF000 with increment 0x0800, 6143 / 2048
  // gives 2. The cast below drops the carry and keeps the remainder for the next tick.
  uint32_t wait = (0x10000 - accumulator + increment - 1) / increment;
  player::Player.TickAccumulator = static_cast<uint16_t>(accumulator + wait * increment);
  return wait;
}

}  // namespace intro_files
