#pragma once

#include <cstdint>
#include <vector>

#include "platform/memory_map.h"
#include "screen/geometry.h"

// Turns the VGA's memory and DAC, as plain byte arrays, into RGB pictures the
// way the card puts them on the monitor.

namespace hosts {

// An RGB picture, 8 bits per component, rows top to bottom.
struct Frame {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3 bytes
};

// A rectangle of pixels, half open: columns [x0, x1), rows [y0, y1), the
// same as the screen's.
using Rect = screen::Rect;

// Mode 0x13 and text mode sizes as the monitor sees them.
using pc::kGraphicsWidth;
using pc::kGraphicsHeight;
using pc::kTextColumns;
using pc::kTextRows;
inline constexpr int kTextCellWidth = 9;
inline constexpr int kTextCellHeight = 16;
inline constexpr int kTextWidth = kTextColumns * kTextCellWidth;   // 720
inline constexpr int kTextHeight = kTextRows * kTextCellHeight;    // 400

// The DAC drives each gun from 6 bits; this spreads them over 0..255 so that
// 0 stays 0 and 63 becomes 255.
inline uint8_t WidenDac(uint8_t v6) {
  v6 &= 0x3F;
  return static_cast<uint8_t>((v6 << 2) | (v6 >> 4));
}

// Mode 0x13: 320x200, one byte per pixel, each an index into the DAC.
// frameBuffer64000 is the 64000 bytes at A000:0000; dac768 the 256 DAC
// entries as (r, g, b), 6 bits each.
void RenderGraphics(const uint8_t* frameBuffer64000, const uint8_t* dac768, Frame* out);
// The same for the pixels in `area` only, into a 320x200 picture made before.
void RenderGraphicsArea(const uint8_t* frameBuffer64000, const uint8_t* dac768, Rect area, Frame* out);

// 80x25 colour text mode as the VGA shows it: 720x400, 9x16 character cells.
// textBuffer4000 is the 4000 bytes at B800:0000, a character byte then an
// attribute byte per cell. Attribute bits 0-3 give the foreground, bits 4-6
// the background, bit 7 makes the character blink: while blinkOn is false
// blinking characters show only their background. The 16 colours go through
// the attribute controller's palette as the BIOS sets it up, then the DAC.
void RenderText(const uint8_t* textBuffer4000, const uint8_t* dac768, bool blinkOn, Frame* out);
// The same for the character cells in `cells` (columns and rows of cells)
// only, into a 720x400 picture made before.
void RenderTextCells(const uint8_t* textBuffer4000, const uint8_t* dac768, bool blinkOn, Rect cells, Frame* out);

// The VGA's text cursor over a frame made by RenderText: scan lines 13 and
// 14 of the cell at (column, row), in the foreground colour of the
// character there. A position off the screen draws nothing.
void DrawTextCursor(const uint8_t* textBuffer4000, const uint8_t* dac768, int column, int row, Frame* frame);

}  // namespace hosts
