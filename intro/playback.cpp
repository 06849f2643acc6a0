/*
 * Prepares, starts and stops the module player for the intro driver, and keeps the driver's copies
 * of its rate, last result and segments. PreparePlayback has to follow the choice of OutputDevice
 * and come before StartPlayback; a failure in it ends the program, so the caller sees only
 * success.
 */
#include "intro/playback.h"

#include <cstring>

#include "intro/intro.h"
#include "platform/pc.h"
#include "player/loader/loader.h"
#include "player/loader/scramble.h"
#include "player/memory/player_memory.h"
#include "player/mixer/mixer.h"
#include "player/tables/tables.h"
#include "screen/level_bars.h"
#include "screen/scroller.h"

namespace intro {

uint8_t ModuleFileName[65];
uint16_t mixingRate;
uint8_t PlayerResult;
uint16_t PlayerBlockSegment;
uint16_t HeaderSegment;

void ResetPlayback() {
  std::memset(ModuleFileName, 0, sizeof ModuleFileName);
  mixingRate = 0;
  PlayerResult = 0;
  PlayerBlockSegment = HeaderSegment = 0;
}

void PreparePlayback() {
  // The length byte comes first, then the three characters with no terminator.
  ModuleFileName[0] = 3;
  std::memcpy(ModuleFileName + 1, "mod", 3);
  mixingRate = player::kMixingRate;
  for (player::MemoryPool& pool : player::MemoryPools) pool.blockCount = 0;

  PlayerResult = player::PlayerInit(mixingRate, OutputDevice);
  if (PlayerResult != 0) EndingB();
  player::GetPlayerSegments(PlayerBlockSegment, HeaderSegment);

  // From the first toggle to the second the module file is plain: a request
  // to end the run waits until it is stored again.
  pc::HoldTermination(true);
  player::ToggleModuleScramble();
  PlayerResult = player::LoadModule(ModuleFileName);
  if (PlayerResult != 0) {
    // EndingB does not return, so the file is stored again and the hold released here, not by the
    // lines after the block.
    player::ToggleModuleScramble();
    pc::HoldTermination(false);
    player::PlayerShutdown();
    EndingB();
  }
  player::BuildStepTable(player::kStepTableOffset, mixingRate, player::kBaseRate);
  player::BuildVolumeTable();
  player::ToggleModuleScramble();
  pc::HoldTermination(false);
}

void PrepareScreenEffects() {
  screen::ResetLevelBars();
  screen::PrepareScroller();
}

void StartPlayback() { player::PlayerStart(); }

void StopPlayback() {
  player::PlayerStop();
  player::PlayerShutdown();
}

}  // namespace intro
