// The title picture as the intro stores it: two pixels per byte, the left
// (even x) pixel in the high nibble, 160 bytes per row, rows top to bottom.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/title_picture.h"
#include "support/png_io.h"

namespace picture {

// screen::TitlePicture's packing (screen/title_picture.h).
using PackedTitle = std::array<uint8_t, screen::kPackedPictureBytes>;

// Throws a support::Failure unless the image is 320 x 200 with colours 0 to
// 15.
PackedTitle PackTitlePicture(const support::IndexedImage& image);
// The 320 x 200 picture back, with the title palette.
support::IndexedImage UnpackTitlePicture(const PackedTitle& packed);

// A C++ source defining screen::TitlePicture with the packed bytes; source_name
// goes into its heading comment.
std::string TitlePictureSource(const PackedTitle& packed, std::string_view source_name);

}  // namespace picture
