// The title picture: built into the program as 320 x 200 pixels of 16
// colours, two pixels per byte (high nibble left), expanded into a heap
// buffer, shown in mode 0x13 in one block copy, with the intro's palette.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "screen/title_palette.h"

namespace screen {

constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 200;
constexpr uint16_t kPackedPictureBytes = 32000;
constexpr uint16_t kPicturePixels = 64000;
// The heap request for PictureBuffer; the pixels use the first 64000 bytes.
constexpr uint16_t kPictureBufferRequest = 65024;

extern const uint8_t TitlePicture[kPackedPictureBytes];

// Colours of the palette plan.
constexpr uint8_t kFirstLampColour = 12;
constexpr uint8_t kScrollerRampFirst = 17;
constexpr uint8_t kScrollerRampLast = 32;

// The heap block holding the expanded picture between decode and show.
extern pc::FarPtr PictureBuffer;

// Takes PictureBuffer from the heap (error stop 203 when refused) and fills
// it from TitlePicture.
void DecodeTitlePicture();
// DAC colours 1 to 11 from TitlePalette, 12 to 16 black, 17 to 32 the red
// ramp (3 x (n - 17), 0, 0), in ascending order.
void SetIntroPalette();
// Copies PictureBuffer's 64000 bytes to VideoMemory and releases it.
void ShowTitlePicture();

void ResetTitlePicture();  // program start: no buffer held

}  // namespace screen
