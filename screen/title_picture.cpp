/*
 * Unpacks the packed picture into a heap buffer, sets the intro's colours and copies the pixels to
 * video memory. DecodeTitlePicture must run before ShowTitlePicture, which gives the buffer back,
 * so each show needs a decode of its own.
 */
#include "screen/title_picture.h"

namespace screen {

pc::FarPtr PictureBuffer;

void ResetTitlePicture() { PictureBuffer = pc::FarPtr{}; }

void DecodeTitlePicture() {
  PictureBuffer = pc::GetMem(kPictureBufferRequest);
  // Expand a row at a time: 160 packed bytes give 320 pixels.
  uint8_t row[kPictureWidth];
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int i = 0; i < kPackedRowBytes; ++i) {
      uint8_t b = TitlePicture[y * kPackedRowBytes + i];
      // A byte 0x4B puts colour 4 at the even position and colour 11 to its right.
      row[2 * i] = static_cast<uint8_t>(b >> 4);
      row[2 * i + 1] = static_cast<uint8_t>(b & 0x0F);
    }
    pc::CopyToMemory(pc::Offset(PictureBuffer, ScreenOffset(0, y)), row, kPictureWidth);
  }
}

void SetIntroPalette() {
  for (uint8_t n = 1; n <= kTitleColours; ++n) {
    pc::SetDacEntry(n, TitlePalette[n - 1][0], TitlePalette[n - 1][1], TitlePalette[n - 1][2]);
  }
  for (uint8_t n = kFirstLampColour; n < kScrollerRampFirst; ++n) pc::SetDacEntry(n, 0, 0, 0);
  for (uint8_t n = kScrollerRampFirst; n <= kScrollerRampLast; ++n) {
    // The red value climbs from 0 at colour 17 to 45 at colour 32.
    pc::SetDacEntry(n, static_cast<uint8_t>(3 * (n - kScrollerRampFirst)), 0, 0);
  }
}

void ShowTitlePicture() {
  pc::MoveMemory(pc::VideoMemory, PictureBuffer, kPicturePixels);
  pc::HeapRelease(PictureBuffer, kPictureBufferRequest);
  PictureBuffer = pc::FarPtr{};
}

}  // namespace screen
