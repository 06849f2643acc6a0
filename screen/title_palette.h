// The title picture's DAC values for colours 1 to 11 (6-bit red, green,
// blue): browns 1 to 3, greys 4 to 11. The intro sets them; the picture's
// tools draw and check with them.
#pragma once

#include <cstdint>

namespace screen {

inline constexpr uint8_t TitlePalette[11][3] = {
    {52, 13, 0},  {42, 11, 0},  {32, 9, 0},                                       // browns 1..3
    {63, 63, 63}, {57, 57, 57}, {51, 51, 51}, {46, 46, 46}, {40, 40, 40}, {34, 34, 34},  // greys 4..9
    {29, 29, 29}, {23, 23, 23}};                                                  // greys 10..11

}  // namespace screen
