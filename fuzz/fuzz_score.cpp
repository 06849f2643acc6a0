// The score compiler on any text.
#include <cstdint>
#include <string>
#include <vector>

#include "support/failure.h"
#include "tools/compose/compose.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    compose::ComposeModule(text, "fuzz.score");
  } catch (const support::Failure&) {
    // A score refused with its message is a right answer.
  }
  return 0;
}
