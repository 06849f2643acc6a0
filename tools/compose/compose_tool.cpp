// compose_tool SCORE OUT: composes the score into a module file, written
// atomically (a temporary file, then one rename).
#include <cstdio>
#include <string>
#include <vector>

#include "support/files.h"
#include "tools/compose/compose.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: compose_tool SCORE OUT\n");
    return 64;
  }
  std::vector<uint8_t> text, module;
  std::string error;
  if (!support::ReadWholeFile(argv[1], &text, &error)) {
    std::fprintf(stderr, "compose_tool: %s\n", error.c_str());
    return 1;
  }
  if (!compose::ComposeModule(std::string(text.begin(), text.end()), argv[1], &module, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (!support::WriteFileAtomic(argv[2], module.data(), module.size(), &error)) {
    std::fprintf(stderr, "compose_tool: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
