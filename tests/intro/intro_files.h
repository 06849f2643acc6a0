// The two files the intro reads, made for tests: a small stored module that
// plays notes on all four channels, and an encoded scroll text.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player/loader/scramble.h"
#include "screen/scroller.h"
#include "tests/player/module_builder.h"

namespace testing_support {

inline std::vector<uint8_t> TestModule() {
  ModuleRecipe m;
  m.songLength = 1;
  m.orders = {0};
  SampleRecipe s;
  s.lengthWords = 2000;
  s.volume = 64;
  s.loopStartWords = 1000;
  s.loopLengthWords = 1000;
  for (int i = 0; i < 4000; ++i) s.data.push_back(static_cast<uint8_t>((i / 10) % 2 ? 50 : -50));
  m.samples[0] = s;
  std::vector<uint8_t> bytes = BuildModule(m);
  // Pattern 0: a note with sample 1 on every channel every 8 rows.
  for (int row = 0; row < 64; row += 8) {
    for (int c = 0; c < 4; ++c) {
      size_t at = 1084 + static_cast<size_t>(row) * 16 + static_cast<size_t>(c) * 4;
      uint16_t period = static_cast<uint16_t>(428 - 40 * c);
      bytes[at] = static_cast<uint8_t>(period >> 8);
      bytes[at + 1] = static_cast<uint8_t>(period);
      bytes[at + 2] = 0x10;
      bytes[at + 3] = 0;
    }
  }
  // The rest of the pattern is silence.
  for (size_t i = 1084; i < 1084 + 1024; ++i) {
    size_t within = (i - 1084) % 128;
    if (within >= 16) bytes[i] = 0;
  }
  return bytes;
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Writes mod (stored form) and quirn (encoded `text`, every byte of it; the
// last is never shown) into `dir`.
inline void WriteIntroFiles(const std::filesystem::path& dir, const std::string& text = "AB ") {
  std::vector<uint8_t> module = TestModule();
  module.resize(std::max<size_t>(module.size(), 6401), 0);
  player::ScrambleBytes(module.data(), static_cast<uint32_t>(module.size()));
  WriteBytes(dir / "mod", module);
  std::vector<uint8_t> quirn;
  for (char c : text) quirn.push_back(screen::EncodeTextByte(static_cast<uint8_t>(c)));
  WriteBytes(dir / "quirn", quirn);
}

}  // namespace testing_support
