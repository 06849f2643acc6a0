// The level bars: four lamps in the title picture (colours 12 to 15) that
// light when a channel plays a note and fade one step per frame. Nothing is
// drawn; only the four DAC entries change, every frame.
#pragma once

#include <cstdint>

namespace screen {

struct LevelBar {
  uint8_t level;     // 0..16 for volumes 0..64; 0 is dark
  uint8_t lastNote;  // the channel's noteIndex at its last trigger
};
extern LevelBar LevelBars[4];

constexpr uint8_t kNoNote = 39;  // a note index the sequencer never gives

void ResetLevelBars();
// One frame of all four lamps, from the channels' levelVolume and noteIndex
// in PlayerBlock (at `playerBlockSegment`, the driver's copy).
void UpdateLevelBars(uint16_t playerBlockSegment);

}  // namespace screen
