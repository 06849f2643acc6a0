// titlepack IN.png OUT.cpp
//
// Reads the title picture (a palette PNG), checks it against the layout the
// intro relies on, and writes it as a C++ source defining screen::TitlePicture,
// packed two pixels per byte. A picture that breaks the layout is refused with
// every problem listed on standard error.

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/png_io.h"
#include "tools/picture/title_layout.h"
#include "tools/picture/title_pack.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: titlepack IN.png OUT.cpp\n");
    return 2;
  }
  std::filesystem::path in = argv[1], out = argv[2];
  support::IndexedImage image;
  std::string error;
  if (!support::ReadPngIndexed(in, &image, &error)) {
    std::fprintf(stderr, "titlepack: %s\n", error.c_str());
    return 1;
  }
  auto problems = picture::CheckTitleLayout(image);
  if (!problems.empty()) {
    std::fprintf(stderr, "titlepack: %s breaks the title layout:\n", in.string().c_str());
    for (const auto& p : problems) std::fprintf(stderr, "  %s\n", p.c_str());
    return 1;
  }
  std::string source = picture::TitlePictureSource(picture::PackTitlePicture(image), in.filename().string());
  if (!support::WriteFileAtomic(out, source, &error)) {
    std::fprintf(stderr, "titlepack: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
