// From a score's text to the bytes of a module: parse, synthesize every
// instrument, write the 31-sample module. The same text gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace compose {

// scoreName names the score in error messages ("NAME:LINE: message").
bool ComposeModule(const std::string& scoreText, const std::string& scoreName, std::vector<uint8_t>* moduleOut,
                   std::string* error);

}  // namespace compose
