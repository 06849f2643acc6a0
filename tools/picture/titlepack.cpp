// titlepack IN.png OUT.cpp
//
// Reads the title picture (a palette PNG), checks it against the layout the
// intro relies on, and writes it as a C++ source defining screen::TitlePicture,
// packed two pixels per byte. A picture that breaks the layout is refused with
// every problem listed on standard error.

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/failure.h"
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
  try {
    support::IndexedImage image;
    std::string error;
    support::Require(support::ReadPngIndexed(in, &image, &error), error);
    auto problems = picture::CheckTitleLayout(image);
    if (!problems.empty()) {
      std::string message = in.string() + " breaks the title layout:";
      for (const auto& p : problems) message += "\n  " + p;
      throw support::Failure(message);
    }
    std::string source = picture::TitlePictureSource(picture::PackTitlePicture(image), in.filename().string());
    support::Require(support::WriteFileAtomic(out, source, &error), error);
  } catch (const support::Failure& e) {
    std::fprintf(stderr, "titlepack: %s\n", e.what());
    return e.status();
  }
  return 0;
}
