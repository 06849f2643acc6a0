// blipgen OUT.cpp: writes the band-limited step's table as C++ data, every
// double in hexadecimal so that the program reads back the very bits the
// design worked out.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/sound/blip_steps.h"

namespace {

// values points at the first element of a two-dimensional array laid out row after row, so entry k
// of row p sits at p * taps + k.
void WriteRows(FILE* out, const double* values, int rows, int taps) {
  for (int p = 0; p < rows; ++p) {
    std::fputs("  {", out);
    for (int k = 0; k < taps; ++k) std::fprintf(out, "%s%a", k ? ", " : "", values[p * taps + k]);
    std::fputs("},\n", out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: blipgen OUT.cpp\n");
    return 2;
  }
  auto table = std::make_unique<pc::BlipStepTable>();
  pc::DesignBlipStepTable(table.get());
  FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::fprintf(stderr, "blipgen: cannot write %s: %s; check the build folder\n", argv[1], std::strerror(errno));
    return 1;
  }
  // The braces follow the member order of BlipStepTable: this opens the struct and rows, and the
  // later "}, {" closes rows and opens slopes.
  std::fputs("// Made by blipgen from platform/sound/blip_design.cpp; not to be edited.\n"
             "#include \"platform/sound/blip_steps.h\"\n\n"
             "namespace pc {\n\nconst BlipStepTable kBlipStepTable = {{\n",
             out);
  WriteRows(out, &table->rows[0][0], pc::BlipBuffer::kPhases + 1, pc::BlipBuffer::kTaps);
  std::fputs("}, {\n", out);
  WriteRows(out, &table->slopes[0][0], pc::BlipBuffer::kPhases, pc::BlipBuffer::kTaps);
  std::fputs("}};\n\n}  // namespace pc\n", out);
  // Buffered text may reach the disk only here, so a full disk can first show at the close; status
  // 1 then tells the caller that the file is not complete.
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "blipgen: writing %s failed: %s; check the disk\n", argv[1], std::strerror(errno));
    return 1;
  }
  return 0;
}
