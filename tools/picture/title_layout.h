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

#include "support/png_io.h"

namespace picture {

constexpr int kTitleWidth = 320;
constexpr int kTitleHeight = 200;
constexpr int kTitlePixels = kTitleWidth * kTitleHeight;

// An inclusive pixel rectangle.
struct Rect {
  int top, bottom, left, right;
  constexpr bool Contains(int x, int y) const { return y >= top && y <= bottom && x >= left && x <= right; }
  constexpr int Width() const { return right - left + 1; }
  constexpr int Height() const { return bottom - top + 1; }
};

// Colours.
constexpr uint8_t kBlack = 0;
constexpr uint8_t kFirstBrown = 1, kLastBrown = 3;
constexpr uint8_t kFirstGrey = 4, kLastGrey = 11;  // 4 white .. 11 darkest
constexpr uint8_t kFirstFrameGrey = 5;             // the frame never uses white
constexpr uint8_t kLastFixedColour = 11;
constexpr uint8_t kLastPictureColour = 15;

// The three bands that hold anything; every other row is black.
constexpr Rect kLogoBand{2, 99, 0, kTitleWidth - 1};
constexpr Rect kSloganBand{108, 166, 0, kTitleWidth - 1};
constexpr Rect kFrameBand{169, 195, 0, kTitleWidth - 1};
// The scroll text window inside the frame band.
constexpr Rect kScrollWindow{178, 186, 10, 309};
// The lamp housings left and right of the logo (columns of the logo band the
// logo rules leave out).
constexpr std::array<Rect, 2> kLampColumns{{{2, 99, 10, 56}, {2, 99, 270, 316}}};

struct Lamp {
  uint8_t colour;
  Rect box;
};
constexpr std::array<Lamp, 4> kLamps{{
    {12, {43, 64, 18, 48}},    // left, upper
    {14, {67, 88, 18, 48}},    // left, lower
    {15, {43, 64, 278, 308}},  // right, upper
    {13, {67, 88, 278, 308}},  // right, lower
}};
// A lamp fills its 31 x 22 box but for rounded corners: the first four rows
// from the top and from the bottom lose this many pixels at each end.
constexpr std::array<int, 4> kLampCornerCut{4, 2, 1, 1};
constexpr int kLampPixels = 650;

// Whether (x, y) belongs to the lamp's rounded shape.
constexpr bool InLampShape(const Lamp& lamp, int x, int y) {
  if (!lamp.box.Contains(x, y)) return false;
  int from_edge = std::min(y - lamp.box.top, lamp.box.bottom - y);
  if (from_edge >= static_cast<int>(kLampCornerCut.size())) return true;
  int cut = kLampCornerCut[static_cast<size_t>(from_edge)];
  return x >= lamp.box.left + cut && x <= lamp.box.right - cut;
}

// The picture's 16 DAC entries (6-bit red, green, blue). The lamps show in
// the PNG as red (12, 13) and blue (14, 15); the intro sets their real colour.
extern const std::array<std::array<uint8_t, 3>, 16> kTitleDac;
// kTitleDac widened to the 8 bits per channel of a PNG palette.
std::vector<std::array<uint8_t, 3>> TitlePaletteRgb();

// Every rule the picture breaks, as a readable message; empty when it keeps
// them all.
std::vector<std::string> CheckTitleLayout(const support::IndexedImage& image);
// The same for a mode 0x13 frame buffer (kTitlePixels bytes, one per pixel).
std::vector<std::string> CheckTitleLayout(const uint8_t* frame);

}  // namespace picture
