// The scroll text's file: one encoded byte per character. Every byte but
// the last is shown, so the file carries one byte more than the text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace intro_files {

constexpr size_t kMaxShownCharacters = 254;
// The largest text file taken for a scroll text: a text of 254 characters
// with room for comments and line breaks around it, and no more.
constexpr size_t kMaxTextBytes = 64 << 10;

// The file for `text` (a trailing line break is dropped): only the
// scroller's characters, 1 to 254 of them. Otherwise throws a
// support::Failure whose message starts with `name`.
std::vector<uint8_t> EncodeScrollText(const std::string& text, const std::string& name);
// What in an accepted text will not show as typed, one line each.
std::vector<std::string> ScrollTextWarnings(const std::string& text);
// The characters a file shows.
std::string DecodeScrollText(const std::vector<uint8_t>& file);

}  // namespace intro_files
