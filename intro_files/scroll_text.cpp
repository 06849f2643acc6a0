/*
 * Converts typed text to the scroller's encoded bytes and back. Encoding strips trailing line
 * breaks, checks length and then characters, and only then appends a final space and encodes; the
 * first failed check throws, so no partial result comes out. Decoding leaves that final byte out
 * again, and the warnings only count characters without changing the text.
 */
#include "intro_files/scroll_text.h"

#include <cstring>

#include "screen/scroller.h"
#include "support/failure.h"
#include "support/printable.h"

namespace intro_files {

std::vector<uint8_t> EncodeScrollText(const std::string& input, const std::string& name) {
  auto refuse = [&](const std::string& why) { throw support::Failure(name + ": " + why); };
  std::string text = input;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) {
    refuse("the text is empty");
  }
  if (text.size() > kMaxShownCharacters) {
    refuse("the text has " + std::to_string(text.size()) + " characters; the scroller shows at most 254");
  }
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // strchr also matches the terminating NUL of the map, so a NUL in the text has to be refused
    // by its own test.
    if (c == '\0' || !std::strchr(screen::kCharsetMap, c)) {
      refuse("character " + std::to_string(i + 1) + " ('" + support::Printable(std::string(1, c)) +
             "') is not one the scroller draws: use A-Z (no Q), 0-9, . ! , - and space");
    }
  }
  text += ' ';  // the last byte is read but never shown
  std::vector<uint8_t> file;
  for (char c : text) file.push_back(screen::EncodeTextByte(static_cast<uint8_t>(c)));
  return file;
}

std::vector<std::string> ScrollTextWarnings(const std::string& text) {
  std::vector<std::string> warnings;
  size_t commas = 0, hyphens = 0;
  for (char c : text) {
    commas += c == ',';
    hyphens += c == '-';
  }
  // The font's glyphs for these two differ from what the keys suggest.
  if (commas) warnings.push_back(std::to_string(commas) + " comma(s) will show as a bar at mid height");
  if (hyphens) warnings.push_back(std::to_string(hyphens) + " hyphen(s) will show as blanks, like spaces");
  return warnings;
}

std::string DecodeScrollText(const std::vector<uint8_t>& file) {
  std::string text;
  // A 4-byte file shows 3 characters and a 1-byte file none; the empty case is separate because
  // size() - 1 would wrap around. From 256 bytes up the count stays at 254.
  size_t shown = file.size() > 255 ? 254 : (file.empty() ? 0 : file.size() - 1);
  for (size_t i = 0; i < shown; ++i) text += static_cast<char>(screen::DecodeTextByte(file[i]));
  return text;
}

}  // namespace intro_files
