// Numbers as the programs here take them: plain decimals.
#pragma once

#include <regex>
#include <string>

namespace support {

// A number as the help texts write them: an optional sign, digits with an
// optional fraction and exponent. No hex, no NaN or infinity, no trailing text.
inline bool IsDecimalNumber(const std::string& text) {
  static const std::regex kForm(R"([+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]+)?)");
  return std::regex_match(text, kForm);
}

}  // namespace support
