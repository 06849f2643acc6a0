// The title picture's layout: where the intro finds what it animates in the
// 320 x 200 mode 0x13 frame, and the rules the picture keeps so that the
// intro's palette tricks touch exactly the right pixels.
//
// Colours 0 to 11 are fixed (black, three browns, eight greys). 12 to 15 are
// the four lamps, which the intro recolours as the music plays; each lamp
// colour is used by its lamp alone. Below the logo and the slogans, a black
// window framed in grey holds the scroll text, drawn in colours of its own.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "screen/geometry.h"
#include "screen/title_palette.h"
#include "support/png_io.h"

namespace picture {

using screen::kPictureHeight;
using screen::kPicturePixels;
using screen::kPictureWidth;
using screen::Rect;

// Colours.
constexpr uint8_t kBlack = 0;
constexpr uint8_t kLastFixedColour = screen::kTitleColours;
constexpr uint8_t kFirstBrown = 1, kLastBrown = 3;
constexpr uint8_t kFirstGrey = 4, kLastGrey = kLastFixedColour;  // 4 white .. 11 darkest
constexpr uint8_t kFirstFrameGrey = 5;                           // the frame never uses white
constexpr uint8_t kLastPictureColour = screen::kLastLampColour;

// The three bands that hold anything; every other row is black.
constexpr Rect kLogoBand = Rect::Spanning(0, 2, kPictureWidth - 1, 99);
constexpr Rect kSloganBand = Rect::Spanning(0, 108, kPictureWidth - 1, 166);
constexpr Rect kFrameBand = Rect::Spanning(0, 169, kPictureWidth - 1, 195);
// The scroll text window inside the frame band.
using screen::kScrollWindow;
// The lamp housings left and right of the logo (columns of the logo band the
// logo rules leave out).
constexpr std::array<Rect, 2> kLampColumns{{Rect::Spanning(10, 2, 56, 99), Rect::Spanning(270, 2, 316, 99)}};

// The lamp of each channel's colour (screen::LampColour).
struct Lamp {
  uint8_t colour;
  Rect box;
};
constexpr std::array<Lamp, screen::kLamps> kLamps{{
    {screen::LampColour(0), Rect::Spanning(18, 43, 48, 64)},    // left, upper
    {screen::LampColour(2), Rect::Spanning(18, 67, 48, 88)},    // left, lower
    {screen::LampColour(3), Rect::Spanning(278, 43, 308, 64)},  // right, upper
    {screen::LampColour(1), Rect::Spanning(278, 67, 308, 88)},  // right, lower
}};
// A lamp fills its 31 x 22 box but for rounded corners: the first four rows
// from the top and from the bottom lose this many pixels at each end.
constexpr std::array<int, 4> kLampCornerCut{4, 2, 1, 1};
constexpr int kLampPixels = 650;

// Whether (x, y) belongs to the lamp's rounded shape.
constexpr bool InLampShape(const Lamp& lamp, int x, int y) {
  if (!lamp.box.Contains(x, y)) return false;
  int from_edge = std::min(y - lamp.box.y0, lamp.box.y1 - 1 - y);
  if (from_edge >= static_cast<int>(kLampCornerCut.size())) return true;
  int cut = kLampCornerCut[static_cast<size_t>(from_edge)];
  return x >= lamp.box.x0 + cut && x < lamp.box.x1 - cut;
}

// The picture's 16 DAC entries (6-bit red, green, blue). The lamps show in
// the PNG as red (12, 13) and blue (14, 15); the intro sets their real colour.
extern const std::array<std::array<uint8_t, 3>, kLastPictureColour + 1> kTitleDac;
// kTitleDac widened to the 8 bits per channel of a PNG palette.
std::vector<std::array<uint8_t, 3>> TitlePaletteRgb();

// Every rule the picture breaks, as a readable message; empty when it keeps
// them all.
std::vector<std::string> CheckTitleLayout(const support::IndexedImage& image);
// The same for a mode 0x13 frame buffer (kPicturePixels bytes, one per pixel).
std::vector<std::string> CheckTitleLayout(const uint8_t* frame);

}  // namespace picture
