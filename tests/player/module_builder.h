// Small module files for the loader's and the tools' tests: a header in
// either layout, patterns of chosen bytes, and samples of chosen records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support {

struct SampleRecipe {
  uint16_t lengthWords = 0;
  uint8_t volume = 64;
  uint16_t loopStartWords = 0;
  uint16_t loopLengthWords = 0;
  uint8_t fill = 0;  // every data byte, unless `data` is given
  std::vector<uint8_t> data;
};

struct ModuleRecipe {
  bool layout31 = true;
  std::string signature = "M.K.";
  uint8_t songLength = 1;
  std::vector<uint8_t> orders = {0};
  int storedPatterns = -1;  // -1: one more than the highest order
  SampleRecipe samples[31];
};

inline void PutBigEndian(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

// The bytes of the module. Pattern n's bytes are all (n + 1), so a test can
// see which pattern landed where.
inline std::vector<uint8_t> BuildModule(const ModuleRecipe& m) {
  size_t header = m.layout31 ? 1084 : 600;
  std::vector<uint8_t> b(header, 0);
  std::memcpy(b.data(), "TEST MODULE", 11);
  int samples = m.layout31 ? 31 : 15;
  for (int k = 0; k < samples; ++k) {
    size_t r = 20 + 30 * static_cast<size_t>(k);
    const SampleRecipe& s = m.samples[k];
    PutBigEndian(b, r + 22, s.lengthWords);
    b[r + 25] = s.volume;
    PutBigEndian(b, r + 26, s.loopStartWords);
    PutBigEndian(b, r + 28, s.loopLengthWords);
  }
  size_t songAt = m.layout31 ? 950 : 470;
  b[songAt] = m.songLength;
  b[songAt + 1] = 127;
  int highest = 0;
  for (size_t i = 0; i < m.orders.size() && i < 128; ++i) {
    b[songAt + 2 + i] = m.orders[i];
    highest = std::max<int>(highest, m.orders[i]);
  }
  if (m.layout31) std::memcpy(b.data() + 1080, m.signature.data(), 4);
  int stored = m.storedPatterns >= 0 ? m.storedPatterns : highest + 1;
  for (int p = 0; p < stored; ++p) b.insert(b.end(), 1024, static_cast<uint8_t>(p + 1));
  for (int k = 0; k < samples; ++k) {
    const SampleRecipe& s = m.samples[k];
    size_t bytes = 2 * size_t{s.lengthWords};
    if (!s.data.empty()) {
      std::vector<uint8_t> d = s.data;
      d.resize(bytes, 0);
      b.insert(b.end(), d.begin(), d.end());
    } else {
      b.insert(b.end(), bytes, s.fill);
    }
  }
  return b;
}

// An effect in a pattern of a built 31-sample module.
struct EffectCell {
  int pattern, row, channel;
  uint8_t effect, param;
};

// Clears the first `patterns` patterns of a 31-sample module and writes the
// effects of `cells` into them.
inline void WriteEffects(std::vector<uint8_t>& b, int patterns, const std::vector<EffectCell>& cells) {
  std::fill(b.begin() + 1084, b.begin() + 1084 + 1024 * patterns, 0);
  for (const EffectCell& c : cells) {
    size_t at = 1084 + 1024 * static_cast<size_t>(c.pattern) + 16 * static_cast<size_t>(c.row) + 4 * static_cast<size_t>(c.channel);
    b[at + 2] = c.effect;
    b[at + 3] = c.param;
  }
}

}  // namespace testing_support
