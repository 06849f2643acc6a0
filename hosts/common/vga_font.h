#pragma once

#include <cstdint>

namespace hosts {

// The VGA character generator's glyphs in code page 437 order: 16 scan lines
// per character, one byte per line, bit 7 the leftmost of the 8 pixels.
// Built at compile time from a Linux console font (tools/vgafont).
extern const uint8_t kVgaFont[256][16];

}  // namespace hosts
