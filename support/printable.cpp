/*
 * Walks the text from left to right, copying each well-formed printable UTF-8 sequence whole and
 * escaping any other byte singly. Say passes its message through the same filter before standard
 * error sees it.
 */
#include "support/printable.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace support {

namespace {

// The length of a well-formed UTF-8 sequence at `p` (of `left` bytes) for a
// character that is not a control character, else 0.
size_t PrintableSequence(const unsigned char* p, size_t left) {
  unsigned char c = p[0];
  if (c >= 0x20 && c < 0x7F) return 1;
  // C0, C1 and F5 upward can't begin a valid sequence, so they get length 0. For C3 A9, n is 2,
  // the mask 0x1F leaves 3, and the loop yields 0xE9.
  size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (n == 0 || n > left) return 0;
  uint32_t code = c & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (p[i] & 0x3F);
  }
  // Indexed by length: a smaller code is an overlong form, as E0 80 80 would be.
  static const uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  if (code < 0xA0) return 0;  // the C1 controls
  return n;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  while (i < text.size()) {
    size_t n = PrintableSequence(p + i, text.size() - i);
    if (n > 0 && p[i] != '\\') {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    // Doubled, so a literal \x0A in the input can't be mistaken for an escaped newline.
    if (p[i] == '\\') {
      out += "\\\\";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", p[i]);
      out += hex;
    }
    ++i;
  }
  return out;
}

void Say(const char* program, std::string_view message) {
  std::fprintf(stderr, "%s: %s\n", program, Printable(message).c_str());
}

}  // namespace support
