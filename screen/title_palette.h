// The intro's palette: the title picture's DAC values for colours 1 to 11
// (6-bit red, green, blue: browns 1 to 3, greys 4 to 11), then one lamp
// colour per channel (12 to 15, which the level bars light), black 16, and
// the scroller's red ramp (17 to 32). The intro sets them; the picture's
// tools draw and check with them.
#pragma once

#include <cstdint>

namespace screen {

constexpr int kTitleColours = 11;  // colours 1 to 11
inline constexpr uint8_t TitlePalette[kTitleColours][3] = {
    {52, 13, 0},  {42, 11, 0},  {32, 9, 0},                                       // browns 1..3
    {63, 63, 63}, {57, 57, 57}, {51, 51, 51}, {46, 46, 46}, {40, 40, 40}, {34, 34, 34},  // greys 4..9
    {29, 29, 29}, {23, 23, 23}};                                                  // greys 10..11

constexpr int kLamps = 4;
constexpr uint8_t kFirstLampColour = 12;
constexpr uint8_t LampColour(int lamp) { return static_cast<uint8_t>(kFirstLampColour + lamp); }
constexpr uint8_t kLastLampColour = LampColour(kLamps - 1);
static_assert(kFirstLampColour == kTitleColours + 1);
constexpr uint8_t kScrollerRampFirst = 17;
constexpr uint8_t kScrollerRampLast = 32;

}  // namespace screen
