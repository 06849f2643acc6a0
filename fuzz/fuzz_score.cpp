// The score compiler on any text.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/compose/compose.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> module;
  std::string error;
  compose::ComposeModule(text, "fuzz.score", &module, &error);
  return 0;
}
