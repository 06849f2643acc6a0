#include "intro/playback.h"

namespace intro {

// The module player joins here: until it does, the intro shows its picture
// in silence and these steps have nothing to do.
void PreparePlayback() {}
void StartPlayback() {}
void StopPlayback() {}
void PrepareScreenEffects() {}
void ResetPlayback() {}

}  // namespace intro
