// PNG files in and out through libpng: palette images (the title picture) and
// 24-bit RGB images (screen shots). Writes are atomic (see files.h); reads
// check everything and report a bad file as an error, never as a crash.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace support {

// One byte per pixel, row-major, each an index into palette (8-bit RGB).
struct IndexedImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::vector<std::array<uint8_t, 3>> palette;
};

// Three bytes (red, green, blue) per pixel, row-major.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// Writes a palette PNG of the smallest bit depth (1, 2, 4 or 8) that holds
// the palette. The image needs 1 to 256 palette entries, width * height
// pixels and no index past the palette.
bool WritePngIndexed(const std::filesystem::path& path, const IndexedImage& image, std::string* error);

// Writes an 8-bit RGB PNG.
bool WritePngRgb(const std::filesystem::path& path, const RgbImage& image, std::string* error);

// Reads a palette PNG of bit depth 1, 2, 4 or 8 (interlaced or not) into one
// byte per pixel. Any other kind of PNG, a damaged or truncated file, and an
// index past the palette are errors.
bool ReadPngIndexed(const std::filesystem::path& path, IndexedImage* out, std::string* error);

}  // namespace support
