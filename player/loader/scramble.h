// The module file's scrambling. On disk the module is stored with its bytes
// 1 to 6400 scrambled: offsets 1..3200 XORed with the low byte of the
// offset, offsets 3201..6400 with a fixed key. The operation is its own
// inverse; byte 0 and everything after offset 6400 never change.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace player {

// A block fills one of the two work buffers in the program's data,
// pc::kScrambleBuffer1 and pc::kScrambleBuffer2 (platform/memory_map.h); the
// second is the same memory as the scroller's buffer.
constexpr uint16_t kScrambleBlockBytes = pc::kScrambleBufferBytes;
constexpr uint32_t kScrambledEnd = 2 * kScrambleBlockBytes;  // the last scrambled offset, 6400
constexpr uint8_t kScrambleKey = 0xA7;    // the second block's key
// The file that holds the module in its stored (scrambled) form.
constexpr char StoredModuleFile[] = "MOD";

// What the byte at file offset i (1..6400) is XORed with.
constexpr uint8_t ScrambleValueAt(uint32_t i) {
  return i <= kScrambleBlockBytes ? static_cast<uint8_t>(i & 0xFF) : kScrambleKey;
}

// The scrambling applied to the bytes of a whole file in memory (tools).
void ScrambleBytes(uint8_t* bytes, uint32_t size);

// Turns StoredModuleFile from one form into the other. The new content goes to a
// temporary file beside it, which then replaces it in one rename, so the
// file on disk is at every moment wholly in one form. A file error is the
// run time's error stop: 2 missing, 100 shorter than 6401 bytes, 101 an
// incomplete write; the file is then as it was.
void ToggleModuleScramble();

}  // namespace player
