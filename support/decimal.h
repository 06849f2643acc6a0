// Numbers as the programs here take them: plain decimals.
#pragma once

#include <string>

namespace support {

// A number as the help texts write them: an optional sign, digits with an
// optional fraction and exponent. No hex, no NaN or infinity, no trailing
// text. (Checked by hand: a std::regex costs a millisecond to build at
// every start, longer than a short render.)
inline bool IsDecimalNumber(const std::string& text) {
  size_t i = 0, n = text.size();
  auto digits = [&] {
    size_t from = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  size_t whole = digits();
  size_t fraction = 0;
  if (i < n && text[i] == '.') {
    ++i;
    fraction = digits();
  }
  if (whole == 0 && fraction == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == n;
}

}  // namespace support
