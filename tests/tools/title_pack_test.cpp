// The title picture's packed form: the nibble order the intro's decoder
// expects, a lossless round trip, and the C++ source titlepack writes.
#include "tools/picture/title_pack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/failure.h"
#include "tools/picture/title_layout.h"

namespace {

using picture::kPictureHeight;
using picture::kPictureWidth;
using support::IndexedImage;

// An all-zero picture of the right size, so that a test sets only the pixels it is about and can
// tell their packed bytes from the rest.
IndexedImage Blank() {
  IndexedImage image;
  image.width = kPictureWidth;
  image.height = kPictureHeight;
  image.pixels.assign(picture::kPicturePixels, 0);
  image.palette = picture::TitlePaletteRgb();
  return image;
}

TEST(TitlePackTest, LeftPixelGoesInTheHighNibbleRowByRow) {
  IndexedImage image = Blank();
  image.pixels[0] = 0xA;                // (0, 0)
  image.pixels[1] = 0x5;                // (1, 0)
  // Pixel 1 * 320 + 3 = 323 is odd, so it falls in the low half of byte 323 / 2 = 161.
  image.pixels[kPictureWidth + 3] = 0xF;          // (3, 1): low nibble of byte 161
  image.pixels[199 * kPictureWidth + 318] = 0x3;  // (318, 199)
  image.pixels[199 * kPictureWidth + 319] = 0xC;  // (319, 199)
  picture::PackedTitle packed = picture::PackTitlePicture(image);
  EXPECT_EQ(packed[0], 0xA5);
  EXPECT_EQ(packed[161], 0x0F);
  EXPECT_EQ(packed[31999], 0x3C);
  // Counting the bytes that are not 0 shows that the five pixels touched three bytes and spilled
  // into no other.
  int lit = 0;
  for (uint8_t b : packed) lit += b != 0;
  EXPECT_EQ(lit, 3);
}

TEST(TitlePackTest, TheTitleSurvivesPackingAndItsSourceHoldsEveryByte) {
  IndexedImage title;
  std::string error;
  ASSERT_TRUE(support::ReadPngIndexed(std::string(SOURCE_DIR) + "/screen/assets/title.png", &title, &error))
      << error;
  picture::PackedTitle packed = picture::PackTitlePicture(title);
  IndexedImage back = picture::UnpackTitlePicture(packed);
  EXPECT_EQ(back.width, kPictureWidth);
  EXPECT_EQ(back.height, kPictureHeight);
  EXPECT_EQ(back.pixels, title.pixels);
  EXPECT_EQ(back.palette, picture::TitlePaletteRgb());

  std::string source = picture::TitlePictureSource(packed, "title.png");
  EXPECT_NE(source.find("#include <cstdint>"), std::string::npos);
  EXPECT_NE(source.find("namespace screen {"), std::string::npos);
  size_t at = source.find("extern const uint8_t TitlePicture[32000] = {");
  ASSERT_NE(at, std::string::npos);
  size_t count = 0;
  bool same = true;
  // The search starts at the array's declaration, so a "0x" in the text above it is not counted;
  // the step of 2 goes past the prefix just found.
  for (at = source.find("0x", at); at != std::string::npos; at = source.find("0x", at + 2)) {
    unsigned long value = std::strtoul(source.c_str() + at, nullptr, 16);
    // The bound keeps a source with too many values from reading past `packed`; the surplus then
    // shows in the count below.
    if (count < packed.size() && value != packed[count]) same = false;
    ++count;
  }
  EXPECT_EQ(count, packed.size());
  EXPECT_TRUE(same);
}

TEST(TitlePackTest, RefusesWhatFourBitsCannotHold) {
  IndexedImage image = Blank();
  // 16 is the smallest value that needs a fifth bit.
  image.pixels[1234] = 16;
  EXPECT_THROW(picture::PackTitlePicture(image), support::Failure);
  IndexedImage narrow = Blank();
  narrow.width = kPictureWidth - 1;
  // The pixels shrink along with the width, so the image agrees with itself and its size alone is
  // the reason to refuse it.
  narrow.pixels.resize((kPictureWidth - 1) * kPictureHeight);
  EXPECT_THROW(picture::PackTitlePicture(narrow), support::Failure);
}

}  // namespace
