// Rectangles of pixels, and where things lie on the title screen: the
// picture, which fills the mode 0x13 screen, and the black window in its
// frame that holds the scroll text. The intro draws there; the title
// picture's tools (tools/picture/) draw and check the same places.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace screen {

// A rectangle of pixels, half open: columns [x0, x1), rows [y0, y1).
struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // The rectangle from its first and last column and row, as a picture's
  // places are named ("rows 178..186").
  static constexpr Rect Spanning(int left, int top, int right, int bottom) {
    return Rect{left, top, right + 1, bottom + 1};
  }
  constexpr int width() const { return x1 - x0; }
  constexpr int height() const { return y1 - y0; }
  constexpr bool empty() const { return x0 >= x1 || y0 >= y1; }
  constexpr bool Contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  // `by` pixels wider on every side.
  constexpr Rect Grown(int by) const { return Rect{x0 - by, y0 - by, x1 + by, y1 + by}; }
  constexpr bool operator==(const Rect&) const = default;
};

// The title picture: the whole mode 0x13 screen, a byte per pixel in
// pc::VideoMemory.
constexpr int kPictureWidth = pc::kGraphicsWidth;
constexpr int kPictureHeight = pc::kGraphicsHeight;
constexpr int kPicturePixels = kPictureWidth * kPictureHeight;
constexpr Rect kScreen{0, 0, kPictureWidth, kPictureHeight};
// The frame buffer's offset of pixel (x, y).
constexpr uint16_t ScreenOffset(int x, int y) { return static_cast<uint16_t>(y * kPictureWidth + x); }

// The black window in the frame below the slogans that the scroll text runs
// through: rows 178..186, columns 10..309.
constexpr Rect kScrollWindow = Rect::Spanning(10, 178, 309, 186);

}  // namespace screen
