// What the emulated VGA shows at a frame, taken from the machine: its
// memory, its DAC, and the blinking of text and cursor as the card does it
// (the cursor every 8 frames, blinking characters every 16).
#pragma once

#include <cstdint>

#include "hosts/common/screen_picture.h"
#include "platform/machine.h"

namespace hosts {

// `frame` counts the frames scanned out since the start.
void CaptureScreen(pc::Machine& machine, uint64_t frame, ScreenState* out);

}  // namespace hosts
