// The title picture: built into the program as 320 x 200 pixels of 16
// colours, two pixels per byte (high nibble left), expanded into a heap
// buffer, shown in mode 0x13 in one block copy, with the intro's palette.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "screen/geometry.h"
#include "screen/title_palette.h"

namespace screen {

// Packed: two pixels a byte, the left one in the high nibble, rows of
// kPackedRowBytes top to bottom.
constexpr int kPixelsPerPackedByte = 2;
constexpr int kPackedRowBytes = kPictureWidth / kPixelsPerPackedByte;  // 160
constexpr uint16_t kPackedPictureBytes = kPicturePixels / kPixelsPerPackedByte;  // 32000
// The heap request for PictureBuffer; the pixels use the first kPicturePixels bytes.
constexpr uint16_t kPictureBufferRequest = 65024;
static_assert(kPictureBufferRequest >= kPicturePixels);

extern const uint8_t TitlePicture[kPackedPictureBytes];

// The heap block holding the expanded picture between decode and show.
extern pc::FarPtr PictureBuffer;

// Takes PictureBuffer from the heap (error stop 203 when refused) and fills
// it from TitlePicture.
void DecodeTitlePicture();
// DAC colours 1 to 11 from TitlePalette, 12 to 16 black, 17 to 32 the red
// ramp (3 x (n - 17), 0, 0), in ascending order.
void SetIntroPalette();
// Copies PictureBuffer's kPicturePixels bytes to VideoMemory and releases it.
void ShowTitlePicture();

void ResetTitlePicture();  // program start: no buffer held

}  // namespace screen
