// The level bars: four lamps in the title picture (colours 12 to 15) that
// light when a channel plays a note and fade one step per frame. Nothing is
// drawn; only the four DAC entries change, every frame.
#pragma once

#include <cstdint>

#include "player/memory/player_memory.h"
#include "screen/title_palette.h"

namespace screen {

// One lamp per channel: channel k lights LampColour(k), channels 0 and 1 in
// red, 2 and 3 in blue. A volume v sets the level v >> kLevelShift, which
// shows as kLampStep DAC steps per level.
static_assert(kLamps == player::kChannels);
constexpr bool LampIsRed(int channel) { return channel < 2; }
constexpr int kLevelShift = 2;
constexpr uint8_t kLampStep = 3;
constexpr uint8_t kFullLevel = player::kMaxVolume >> kLevelShift;  // 16
constexpr uint8_t kLampBrightest = kLampStep * kFullLevel;          // 48

struct LevelBar {
  uint8_t level;     // 0..kFullLevel for volumes 0..64; 0 is dark
  uint8_t lastNote;  // the channel's noteIndex at its last trigger
};
extern LevelBar LevelBars[kLamps];

constexpr uint8_t kNoNote = 39;  // a note index the sequencer never gives

void ResetLevelBars();
// One frame of all four lamps, from the channels' levelVolume and noteIndex
// in PlayerBlock (at `playerBlockSegment`, the driver's copy).
void UpdateLevelBars(uint16_t playerBlockSegment);

}  // namespace screen
