// The picture packer's input: any bytes as a PNG, then the layout check and
// the packing of what reads.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "support/failure.h"
#include "support/png_io.h"
#include "tools/picture/title_layout.h"
#include "tools/picture/title_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("fuzz-png-" + std::to_string(getpid()) + ".png");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  support::IndexedImage image;
  std::string error;
  if (!support::ReadPngIndexed(file, &image, &error)) return 0;
  picture::CheckTitleLayout(image);
  try {
    picture::PackTitlePicture(image);
  } catch (const support::Failure&) {
    // Refused with its message, as titlepack would refuse it.
  }
  return 0;
}
