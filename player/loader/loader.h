// The module loader: reads ModuleFile, a four-channel tracker module of 31
// samples (signature M.K.) or the older 15, into the player's memory in one
// forward pass: header, the patterns up to the highest the song plays, and
// one block per sample, all in pool 2.
#pragma once

#include <cstdint>

#include "player/loader/module_layout.h"

namespace player {

// Result codes.
constexpr uint8_t kLoadOk = 0;
constexpr uint8_t kLoadOpenFailed = 1;
constexpr uint8_t kLoadNoMemory = 2;
constexpr uint8_t kLoadReadFailed = 3;
constexpr uint8_t kLoadNotInitialised = 5;

constexpr uint8_t kMaxLoadedPatterns = 63;  // 64512 bytes, one block
constexpr uint8_t kMaxSongLength = 128;
// Zero bytes kept after every sample's data: the mixer fetches up to 257
// bytes past a sample's end before its end test.
constexpr uint16_t kSampleSpareBytes = 272;
// The longest sample whose data and spare bytes fit one padded block.
constexpr uint16_t kMaxSampleBytes = 0xFFEF - kSampleSpareBytes;

// Reads `count` bytes of Player.FileHandle from file offset `offset`
// (kCurrentPosition: where the file is) into offset 0 of `segment`
// (kNewBlock: a new zeroed block of pool 2, of max(count, blockSize) bytes).
// One word answers both ways: the segment read into, or an error code,
// kLoadNoMemory (the pool refused the block) or kLoadReadFailed (DOS failed
// the read), as 2 or 3. A segment is never 2 or 3: those paragraphs hold the
// interrupt vector table, where no block lies. A read that the file ends
// short of is no error: the rest of the block stays zero.
constexpr uint32_t kCurrentPosition = 0xFFFFFFFF;
constexpr uint16_t kNewBlock = 0xFFFF;
uint16_t ReadFileBlock(uint32_t offset, uint16_t count, uint16_t segment, uint16_t blockSize = 0);
// True when ReadFileBlock's result is one of its error codes.
constexpr bool IsReadFileBlockError(uint16_t result) { return result == kLoadNoMemory || result == kLoadReadFailed; }

// `name` is a length-prefixed string with room for one byte after its last
// character (LoadModule writes a 0 there for DOS). Returns kLoadOk or one
// of the result codes above: kLoadNotInitialised before PlayerInit, with
// nothing touched; after any other failure pool 2 is empty again, the file
// closed and the timer's interrupt unmasked, as before the call.
uint8_t LoadModule(uint8_t* name);

}  // namespace player
