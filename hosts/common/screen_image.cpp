/*
 * Turns VGA memory into RGB pixels through colour tables built from the DAC. The whole-picture
 * functions size the frame and then call their area versions, which clip the area and redraw only
 * that part. An area call or the cursor on a frame of another size draws nothing, so the matching
 * whole-picture call must come first. The tables are built anew in each call, so a DAC change
 * reaches only the pixels redrawn after it.
 */
#include "hosts/common/screen_image.h"

#include <algorithm>
#include <cstring>

#include "hosts/common/vga_font.h"

namespace hosts {

namespace {

// The attribute controller's 16 palette registers as the BIOS programs them
// for colour text: the 4-bit colour of a character selects this DAC entry.
// Brown (6) uses entry 20 so that the EGA-style DAC shows it dark yellow.
constexpr uint8_t kAttributePalette[16] = {0,  1,  2,  3,  4,  5,  20, 7,
                                           56, 57, 58, 59, 60, 61, 62, 63};

using Rgb = uint8_t[3];

// The entry is not checked and must be 0-255; entry 20, for example, reads bytes 60 to 62.
void DacToRgb(const uint8_t* dac768, int entry, uint8_t* rgb) {
  rgb[0] = WidenDac(dac768[entry * 3 + 0]);
  rgb[1] = WidenDac(dac768[entry * 3 + 1]);
  rgb[2] = WidenDac(dac768[entry * 3 + 2]);
}

// Old pixels are not cleared, so a caller must then draw the whole picture.
void Resize(Frame* out, int width, int height) {
  out->width = width;
  out->height = height;
  out->rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
}

}  // namespace

void RenderGraphics(const uint8_t* frameBuffer64000, const uint8_t* dac768, Frame* out) {
  Resize(out, kGraphicsWidth, kGraphicsHeight);
  RenderGraphicsArea(frameBuffer64000, dac768, Rect{0, 0, kGraphicsWidth, kGraphicsHeight}, out);
}

void RenderGraphicsArea(const uint8_t* frameBuffer64000, const uint8_t* dac768, Rect area, Frame* out) {
  area.x0 = std::max(area.x0, 0);
  area.y0 = std::max(area.y0, 0);
  area.x1 = std::min(area.x1, kGraphicsWidth);
  area.y1 = std::min(area.y1, kGraphicsHeight);
  if (area.empty() || out->width != kGraphicsWidth || out->height != kGraphicsHeight) return;
  Rgb lut[256];
  for (int i = 0; i < 256; ++i) DacToRgb(dac768, i, lut[i]);
  for (int y = area.y0; y < area.y1; ++y) {
    const uint8_t* src = frameBuffer64000 + y * kGraphicsWidth;
    // The target starts at the area's left edge while src stays at the row's start and is indexed
    // by x: for x0 = 10, y = 2 the offset is (2 * 320 + 10) * 3 = 1950.
    uint8_t* dst = out->rgb.data() + (static_cast<size_t>(y) * kGraphicsWidth + area.x0) * 3;
    for (int x = area.x0; x < area.x1; ++x, dst += 3) {
      const uint8_t* c = lut[src[x]];
      dst[0] = c[0];
      dst[1] = c[1];
      dst[2] = c[2];
    }
  }
}

void RenderText(const uint8_t* textBuffer4000, const uint8_t* dac768, bool blinkOn, Frame* out) {
  Resize(out, kTextWidth, kTextHeight);
  RenderTextCells(textBuffer4000, dac768, blinkOn, Rect{0, 0, kTextColumns, kTextRows}, out);
}

void RenderTextCells(const uint8_t* textBuffer4000, const uint8_t* dac768, bool blinkOn, Rect cells, Frame* out) {
  cells.x0 = std::max(cells.x0, 0);
  cells.y0 = std::max(cells.y0, 0);
  cells.x1 = std::min(cells.x1, kTextColumns);
  cells.y1 = std::min(cells.y1, kTextRows);
  if (cells.empty() || out->width != kTextWidth || out->height != kTextHeight) return;
  Rgb colours[16];
  for (int i = 0; i < 16; ++i) DacToRgb(dac768, kAttributePalette[i], colours[i]);
  const size_t rowStride = static_cast<size_t>(kTextWidth) * 3;
  for (int row = cells.y0; row < cells.y1; ++row) {
    const uint8_t* cellData = textBuffer4000 + row * kTextColumns * 2;
    for (int line = 0; line < kTextCellHeight; ++line) {
      uint8_t* dst = out->rgb.data() + static_cast<size_t>(row * kTextCellHeight + line) * rowStride +
                     static_cast<size_t>(cells.x0) * kTextCellWidth * 3;
      for (int col = cells.x0; col < cells.x1; ++col) {
        const uint8_t ch = cellData[col * 2];
        const uint8_t attr = cellData[col * 2 + 1];
        const uint8_t* fg = colours[attr & 0x0F];
        // Bit 7 is the blink flag, so backgrounds are colours 0-7 only: attribute 0x9E is colour
        // 14 on colour 1, blinking.
        const uint8_t* bg = colours[(attr >> 4) & 0x07];
        // Bits 8..1 are the glyph's 8 columns, bit 0 the 9th: line-drawing
        // characters 0xC0-0xDF extend their last column into it so that
        // horizontal lines join up, all others leave it blank.
        unsigned bits = 0;
        // In the off phase bits stays 0 and all nine columns take the background.
        if (!(attr & 0x80) || blinkOn) {
          const uint8_t glyphLine = kVgaFont[ch][line];
          bits = static_cast<unsigned>(glyphLine) << 1;
          if ((ch & 0xE0) == 0xC0) bits |= glyphLine & 1u;
        }
        for (int x = 8; x >= 0; --x, dst += 3) std::memcpy(dst, (bits >> x) & 1 ? fg : bg, 3);
      }
    }
  }
}

void DrawTextCursor(const uint8_t* textBuffer4000, const uint8_t* dac768, int column, int row, Frame* frame) {
  constexpr int kCursorFirstLine = 13, kCursorLastLine = 14;
  if (column < 0 || row < 0 || column >= kTextColumns || row >= kTextRows) return;
  if (frame->width != kTextWidth || frame->height != kTextHeight) return;
  uint8_t rgb[3];
  // The blink bit is masked off, so the cursor keeps its colour while the character under it is
  // blinked away.
  DacToRgb(dac768, kAttributePalette[textBuffer4000[(row * kTextColumns + column) * 2 + 1] & 0x0F], rgb);
  for (int line = kCursorFirstLine; line <= kCursorLastLine; ++line) {
    uint8_t* p = frame->rgb.data() + ((row * kTextCellHeight + line) * frame->width + column * kTextCellWidth) * 3;
    for (int x = 0; x < kTextCellWidth; ++x) std::memcpy(p + x * 3, rgb, 3);
  }
}

}  // namespace hosts
