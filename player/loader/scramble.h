// The module file's scrambling. On disk the module is stored with its bytes
// 1 to 6400 scrambled: offsets 1..3200 XORed with the low byte of the
// offset, offsets 3201..6400 with a fixed key. The operation is its own
// inverse; byte 0 and everything after offset 6400 never change.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace player {

constexpr uint16_t kScrambleBlockBytes = 3200;
constexpr uint32_t kScrambledEnd = 6400;  // the last scrambled offset
constexpr uint8_t kScrambleKey = 0xA7;    // the second block's key
extern const char ModuleFileName[];       // "MOD"

// The two 3200-byte work buffers in the program's data; the second is the
// same memory as the scroller's buffer.
constexpr pc::FarPtr kScrambleBuffer1{0x0200, pc::ProgramDataSegment};
constexpr pc::FarPtr kScrambleBuffer2{0x0E80, pc::ProgramDataSegment};

// What the byte at file offset i (1..6400) is XORed with.
constexpr uint8_t ScrambleValueAt(uint32_t i) {
  return i <= kScrambleBlockBytes ? static_cast<uint8_t>(i & 0xFF) : kScrambleKey;
}

// The scrambling applied to the bytes of a whole file in memory (tools).
void ScrambleBytes(uint8_t* bytes, uint32_t size);

// Turns "MOD" from one form into the other. The new content goes to a
// temporary file beside it, which then replaces it in one rename, so the
// file on disk is at every moment wholly in one form. A file error is the
// run time's error stop: 2 missing, 100 shorter than 6401 bytes, 101 an
// incomplete write; the file is then as it was.
void ToggleModuleScramble();

}  // namespace player
