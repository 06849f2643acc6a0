// The module file's layout: a four-channel tracker module as trackers write
// it, in the 31-sample form (a signature at 1080) or the older 15-sample
// one (none). Every reader of a module (the loader, the host's judgement of
// a file, the tools' description and play time) takes its offsets from
// here. Words in the file are big-endian and count 2-byte units, except
// the signature's, which the loader adds as the PC's little-endian words.
//
//   0      title, 20 bytes
//   20     sample records, 30 bytes each (31 or 15 of them)
//   950    song length (470 in the 15-sample layout), then the restart byte
//   952    order list, 128 pattern numbers (472)
//   1080   signature, 4 bytes ("M.K."; 31-sample layout only)
//   1084   patterns, 1024 bytes each (600), then the samples' data in turn
#pragma once

#include <cstddef>
#include <cstdint>

namespace player {

constexpr uint16_t kTitleBytes = 20;

// A sample record: name, length in words, fine-tune (low nibble), volume
// (0..64), loop start and loop length in words.
constexpr uint16_t kSampleRecordsAt = kTitleBytes;
constexpr uint16_t kSampleRecordBytes = 30;
constexpr uint16_t kSampleNameBytes = 22;
constexpr uint16_t kSampleLengthAt = 22;
constexpr uint16_t kSampleFineTuneAt = 24;
constexpr uint16_t kSampleVolumeAt = 25;
constexpr uint16_t kSampleLoopStartAt = 26;
constexpr uint16_t kSampleLoopLengthAt = 28;
// Where sample k's record begins (k counts from 1).
constexpr uint16_t SampleRecordAt(int k) { return static_cast<uint16_t>(kSampleRecordsAt + kSampleRecordBytes * (k - 1)); }

constexpr uint16_t kOrderListLength = 128;

// Where the two layouts differ: the song length byte (the restart byte
// follows it), the order list and the first pattern.
struct ModuleLayout {
  uint16_t songLength, orderList, patterns;
  uint8_t samples;
};
constexpr ModuleLayout kLayout31{950, 952, 1084, 31};
constexpr ModuleLayout kLayout15{470, 472, 600, 15};
static_assert(kLayout31.songLength == SampleRecordAt(kLayout31.samples + 1));
static_assert(kLayout15.songLength == SampleRecordAt(kLayout15.samples + 1));
static_assert(kLayout31.orderList == kLayout31.songLength + 2 && kLayout15.orderList == kLayout15.songLength + 2);
static_assert(kLayout15.patterns == kLayout15.orderList + kOrderListLength);

constexpr uint16_t kSignatureAt = kLayout31.orderList + kOrderListLength;  // 1080
constexpr uint16_t kSignatureSum = 0x5C98;  // the two little-endian words of "M.K." added
// The 31-sample header, the most the loader reads before the patterns.
constexpr uint16_t kHeaderBytes = kSignatureAt + 4;
static_assert(kSignatureAt == 1080 && kHeaderBytes == kLayout31.patterns);

// The loader's test of the layout: the two little-endian words at
// kSignatureAt add up as those of "M.K." do.
constexpr bool IsSignature31(uint16_t first, uint16_t second) { return static_cast<uint16_t>(first + second) == kSignatureSum; }
// The same test of a file in memory; one shorter than the 31-sample header
// has no signature.
constexpr bool HasSignature31(const uint8_t* file, size_t size) {
  auto word = [&](size_t i) { return static_cast<uint16_t>(file[i] | (file[i + 1] << 8)); };
  return size >= kHeaderBytes && IsSignature31(word(kSignatureAt), word(kSignatureAt + 2));
}
constexpr const ModuleLayout& LayoutOf(bool signature31) { return signature31 ? kLayout31 : kLayout15; }

// A pattern: 64 rows of four channels' cells of 4 bytes.
constexpr uint16_t kCellBytes = 4;
constexpr uint16_t kRowBytes = 4 * kCellBytes;
constexpr uint16_t kPatternBytes = 64 * kRowBytes;

}  // namespace player
