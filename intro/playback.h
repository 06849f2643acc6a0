// The driver's side of the module player: the preparation run right after
// the title picture is shown, the start of playback at the end of the
// start-up, and the stop in the normal ending.
#pragma once

#include <cstdint>

namespace intro {

// Globals of the driver for the player: the module's name as a
// length-prefixed string of capacity 64, the mixing rate, the player's last
// result, and the driver's copies of the player's two segments.
extern uint8_t ModuleFileName[65];
extern uint16_t mixingRate;
extern uint8_t PlayerResult;
extern uint16_t PlayerBlockSegment;
extern uint16_t HeaderSegment;

// Sets the player up for OutputDevice and loads the module, or ends the run
// through the player's failure ending.
void PreparePlayback();
void StartPlayback();
void StopPlayback();

// The screen effects' preparation: level bars reset, scroll text loaded,
// scroller reset and its character map installed.
void PrepareScreenEffects();

void ResetPlayback();  // program start

}  // namespace intro
