// The driver's side of the module player: the preparation run right after
// the title picture is shown, the start of playback at the end of the
// start-up, and the stop in the normal ending.
#pragma once

namespace intro {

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
