/*
 * Brings a module from file to playing, and tells where the song stands and how far off its next
 * tick is. PrepareSong must succeed before StartSongSettled; the two query functions then work on
 * the player's own global state, which all of these share.
 */
#include "tools/introtool/song.h"

#include "platform/pc.h"
#include "player/loader/loader.h"
#include "player/memory/player_memory.h"
#include "player/mixer/mixer.h"
#include "player/sequencer/sequencer.h"
#include "player/tables/tables.h"

namespace introtool {

namespace {

// 0.25 s of the timer's 1193181 / 98 interrupts a second.
constexpr int kSettleInterrupts = 3044;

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

}  // namespace

bool PrepareSong(uint16_t device, std::string* error) {
  if (player::PlayerInit(kMixingRate, device) != 0) {
    *error = "the player's memory was refused";
    return false;
  }
  // The first byte is the name's length, 3, not a character.
  uint8_t name[65] = {3, 'm', 'o', 'd'};
  if (uint8_t r = player::LoadModule(name)) {
    *error = "the intro's loader refuses it (LoadModule result " + std::to_string(r) + ": " + WhyNotLoaded(r) + ")";
    // PlayerInit has succeeded by now, so a refused load must undo it.
    player::PlayerShutdown();
    return false;
  }
  player::BuildStepTable(player::kStepTableOffset, kMixingRate, kBaseRate);
  player::BuildVolumeTable();
  return true;
}

void StartSongSettled() {
  player::PlayerStart();
  player::TickIncrement = 0;  // the sequencer held; every voice is off
  for (int i = 0; i < kSettleInterrupts; ++i) pc::WaitForInterrupt();
  // The song from its start, as PlayerStart sets it, on a timer and a
  // device already running.
  pc::DisableInterrupts();
  // With interrupts off, no timer interrupt can meet half-reset channels.
  player::ResetChannels();
  pc::EnableInterrupts();
}

uint32_t NextRowPlace() {
  auto row = static_cast<uint16_t>(player::Player.RowPointer.offset - player::Player.PatternStart);
  // Order 2, row offset 16 and counter 3 give 0x02001003.
  return uint32_t{player::Player.OrderPosition} << 24 | uint32_t{row} << 8 | player::Player.RowCounter;
}

// Not a mere query: it moves the accumulator past the tick, so a second call measures the one
// after.
uint32_t InterruptsToNextTick() {
  uint32_t increment = player::TickIncrement;
  if (increment == 0) return 0;
  uint32_t accumulator = player::Player.TickAccumulator;
  // Rounded up to the interrupt that carries past 16 bits: from 65000 in steps of 500, 2
  // interrupts, leaving 464.
  uint32_t wait = (0x10000 - accumulator + increment - 1) / increment;
  player::Player.TickAccumulator = static_cast<uint16_t>(accumulator + wait * increment);
  return wait;
}

}  // namespace introtool
