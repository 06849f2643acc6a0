// From a score's text to the bytes of a module: parse, synthesize every
// instrument, write the 31-sample module. The same text gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace compose {

// Throws a support::Failure for the score's first error, naming the score as
// scoreName ("NAME:LINE: message").
std::vector<uint8_t> ComposeModule(const std::string& scoreText, const std::string& scoreName);

}  // namespace compose
