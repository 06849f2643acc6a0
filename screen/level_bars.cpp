#include "screen/level_bars.h"

#include "platform/pc.h"
#include "player/memory/player_memory.h"

namespace screen {

LevelBar LevelBars[kLamps];

void ResetLevelBars() {
  for (LevelBar& bar : LevelBars) bar = LevelBar{0, kNoNote};
}

void UpdateLevelBars(uint16_t playerBlockSegment) {
  for (LevelBar& bar : LevelBars) {
    if (bar.level > 0) --bar.level;
  }
  for (int k = 0; k < kLamps; ++k) {
    // Single-byte reads and one single-byte clear: the timer interrupt may
    // write the byte between them, and then that volume is not shown.
    pc::FarPtr volume{player::ChannelOffset(k, player::kLevelVolume), playerBlockSegment};
    pc::FarPtr note{player::ChannelOffset(k, player::kNoteIndex), playerBlockSegment};
    uint8_t v = pc::PeekByte(volume);
    uint8_t n = pc::PeekByte(note);
    if (v != 0 || n != LevelBars[k].lastNote) {
      LevelBars[k].level = static_cast<uint8_t>(v >> kLevelShift);
      LevelBars[k].lastNote = n;
      pc::PokeByte(volume, 0);
    }
    // Channels 1 and 2 light red, 3 and 4 blue; the DAC keeps 6 bits.
    auto component = static_cast<uint8_t>(kLampStep * LevelBars[k].level);
    if (LampIsRed(k)) {
      pc::SetDacEntry(LampColour(k), component, 0, 0);
    } else {
      pc::SetDacEntry(LampColour(k), 0, 0, component);
    }
  }
}

}  // namespace screen
