/*
 * Converts the title picture between one pixel per byte and two, and prints the packed form as a
 * C++ array. Unpacking restores the pixels exactly, but the palette is not packed: the result gets
 * the title palette whatever the packed image carried.
 */
#include "tools/picture/title_pack.h"

#include <cstdio>

#include "support/failure.h"
#include "tools/picture/title_layout.h"

namespace picture {

PackedTitle PackTitlePicture(const support::IndexedImage& image) {
  // The pixel count is checked apart from the dimensions because the loop below indexes the vector
  // unchecked.
  if (image.width != kPictureWidth || image.height != kPictureHeight ||
      image.pixels.size() != static_cast<size_t>(kPicturePixels)) {
    throw support::Failure("the title picture must be " + std::to_string(kPictureWidth) + " x " +
                         std::to_string(kPictureHeight) + " pixels");
  }
  PackedTitle packed{};
  for (size_t i = 0; i < packed.size(); ++i) {
    uint8_t left = image.pixels[2 * i], right = image.pixels[2 * i + 1];
    // A larger value would not fit its nibble: a right pixel of 16 would set a bit of the left
    // one.
    if (left > kLastPictureColour || right > kLastPictureColour) {
      throw support::Failure("the title picture may use colours 0 to 15 only");
    }
    // Left 4 and right 11 give 0x4B.
    packed[i] = static_cast<uint8_t>(left << 4 | right);  // the left pixel in the high nibble
  }
  return packed;
}

support::IndexedImage UnpackTitlePicture(const PackedTitle& packed) {
  support::IndexedImage image;
  image.width = kPictureWidth;
  image.height = kPictureHeight;
  image.palette = TitlePaletteRgb();
  image.pixels.resize(static_cast<size_t>(kPicturePixels));
  for (size_t i = 0; i < packed.size(); ++i) {
    image.pixels[2 * i] = static_cast<uint8_t>(packed[i] >> 4);
    image.pixels[2 * i + 1] = static_cast<uint8_t>(packed[i] & 0x0F);
  }
  return image;
}

std::string TitlePictureSource(const PackedTitle& packed, std::string_view source_name) {
  std::string out;
  out.reserve(packed.size() * 6 + 512);
  out += "// The title picture, packed by titlepack from ";
  out += source_name;
  out += ": " + std::to_string(kPictureWidth) + " x " + std::to_string(kPictureHeight) +
         " pixels of\n"
         "// 16 colours, two per byte (high nibble = left pixel), " +
         std::to_string(screen::kPackedRowBytes) +
         " bytes per row.\n"
         "#include <cstdint>\n\n"
         "namespace screen {\n\n"
         "extern const uint8_t TitlePicture[" +
         std::to_string(screen::kPackedPictureBytes) + "] = {\n";
  // Holds the six characters of " 0x4B," and the terminating zero.
  char item[8];
  for (size_t i = 0; i < packed.size(); ++i) {
    // Three spaces, with the one that starts each item, indent the row by four.
    if (i % 16 == 0) out += "   ";
    std::snprintf(item, sizeof item, " 0x%02X,", packed[i]);
    out += item;
    // The 32000 bytes divide evenly by 16, so the last row also ends in a newline before the
    // closing brace.
    if (i % 16 == 15) out += '\n';
  }
  out += "};\n\n}  // namespace screen\n";
  return out;
}

}  // namespace picture
