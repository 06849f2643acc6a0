/*
 * Builds the module in one byte vector: the header is filled in place at the offsets of the
 * player's layout, then patterns and sample data are appended behind it in file order. The
 * patterns are renumbered on the way, so the order list and the stored patterns have to come from
 * the same numbering pass.
 */
#include "tools/compose/module_writer.h"

#include <algorithm>
#include <map>

#include "player/loader/module_layout.h"

namespace compose {

namespace {

// Stores a byte count as a big-endian count of words: 6000 bytes are 3000 words, 0x0B 0xB8. The
// halving drops an odd byte, so lengths are to be even to match the data appended later.
void PutWord(std::vector<uint8_t>& out, size_t at, uint32_t bytes) {
  uint32_t words = bytes / 2;
  out[at] = static_cast<uint8_t>(words >> 8);
  out[at + 1] = static_cast<uint8_t>(words);
}

}  // namespace

std::vector<uint8_t> WriteModule(const Score& score, const std::vector<Sample>& samples) {
  // The zero fill pads short titles and names and leaves the records of unused samples empty.
  std::vector<uint8_t> out(player::kHeaderBytes, 0);
  std::copy(score.title.begin(), score.title.begin() + std::min<size_t>(score.title.size(), kMaxTitle), out.begin());
  for (size_t k = 0; k < samples.size() && k < kMaxInstruments; ++k) {
    const Sample& s = samples[k];
    size_t r = player::SampleRecordAt(static_cast<int>(k) + 1);
    std::copy(s.name.begin(), s.name.begin() + std::min<size_t>(s.name.size(), kMaxInstrumentName), out.begin() + static_cast<long>(r));
    PutWord(out, r + player::kSampleLengthAt, static_cast<uint32_t>(s.data.size()));
    out[r + player::kSampleFineTuneAt] = 0;
    out[r + player::kSampleVolumeAt] = static_cast<uint8_t>(s.volume);
    PutWord(out, r + player::kSampleLoopStartAt, s.loopStart);
    PutWord(out, r + player::kSampleLoopLengthAt, s.loopLength ? s.loopLength : 2);  // no loop: one word, as trackers write it
  }
  // Order list: pattern numbers by first appearance.
  std::map<int, int> number;
  std::vector<int> stored;
  for (int p : score.order) {
    // For the order 5, 2, 5 the map gives 5 -> 0 and 2 -> 1, `stored` becomes {5, 2} and the order
    // list 0, 1, 0.
    if (number.emplace(p, static_cast<int>(stored.size())).second) stored.push_back(p);
  }
  constexpr player::ModuleLayout layout = player::kLayout31;
  out[layout.songLength] = static_cast<uint8_t>(score.order.size());
  out[layout.songLength + 1] = 127;
  for (size_t i = 0; i < score.order.size(); ++i) out[layout.orderList + i] = static_cast<uint8_t>(number[score.order[i]]);
  std::copy_n("M.K.", 4, out.begin() + player::kSignatureAt);
  // Patterns: 64 rows of 4 cells of 4 bytes.
  for (int p : stored) {
    const Pattern& pattern = score.patterns[static_cast<size_t>(p)];
    for (const Cell& c : pattern.cells) {
      // Notes count from 1, with 0 for none. The period shares its first byte with the
      // instrument's high four bits: instrument 18 (0x12) puts 0x10 there and 0x20 in the third
      // byte, beside the effect.
      uint16_t period = c.note ? player::PeriodTable[c.note - 1] : 0;
      out.push_back(static_cast<uint8_t>((c.instrument & 0xF0) | (period >> 8)));
      out.push_back(static_cast<uint8_t>(period));
      out.push_back(static_cast<uint8_t>(((c.instrument & 0x0F) << 4) | (c.effect & 0x0F)));
      out.push_back(c.param);
    }
  }
  for (const Sample& s : samples) {
    for (int8_t v : s.data) out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

}  // namespace compose
