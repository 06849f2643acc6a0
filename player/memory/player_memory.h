// The player's memory: its heap blocks kept in three MemoryPools, the one
// 21760-byte PlayerBlock with the tables and channel records at fixed
// offsets, the PlayerState record of its globals, and the four MixerVoices.
// Every player block starts at offset 0 of its own segment and is named by
// its segment alone.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace player {

// ---------------------------------------------------------------- pools

constexpr int kPoolCount = 3;      // pools 1..3; pool 1 is never allocated from
constexpr int kPoolSlots = 36;     // blocks recorded per pool, slots 1..36
constexpr uint16_t kModulePool = 2;  // header, patterns, samples
constexpr uint16_t kBlockPool = 3;   // PlayerBlock

struct MemoryPool {
  pc::FarPtr blockPointer[kPoolSlots + 1];  // slot 0 unused
  uint16_t blockSize[kPoolSlots + 1];       // the padded byte count given to the heap
  uint16_t blockCount;
};
extern MemoryPool MemoryPools[kPoolCount + 1];  // index 0 unused

// A paragraph-aligned block of at least `size` bytes recorded in `pool`,
// returned as its segment; 0 (and nothing recorded) when the heap cannot
// supply it, the pool's 36 slots are taken, or the padded size would not fit
// a heap block (sizes of 65520 and more).
uint16_t PoolAlloc(uint16_t pool, uint16_t size);
// Releases every block of `pool`, the last allocated first.
void PoolFreeAll(uint16_t pool);

// ---------------------------------------------------------------- PlayerBlock

constexpr uint16_t kPlayerBlockSize = 0x5500;
constexpr uint16_t kVolumeTableOffset = 0x0000;  // 65 rows of 256 signed bytes
constexpr uint16_t kChannelStateOffset = 0x4100;
constexpr uint16_t kChannelStateSize = 34;
constexpr uint16_t kOrderListOffset = 0x4200;  // 128 bytes
constexpr uint16_t kSampleDataSegmentOffset = 0x4280;  // SampleTable: 32 words per column
constexpr uint16_t kSampleVolumeOffset = 0x4300;
constexpr uint16_t kSampleLoopStartOffset = 0x4380;
constexpr uint16_t kSampleEndOffset = 0x4400;
constexpr uint16_t kScaledTickRateOffset = 0x4480;  // 16 words
constexpr uint16_t kStepTableOffset = 0x44A0;       // 1024 entries of 4 bytes
constexpr uint16_t kNoteStepTableOffset = 0x54A0;   // 40 words
static_assert(kStepTableOffset + 1024 * 4 == kNoteStepTableOffset && kNoteStepTableOffset + 40 * 2 <= kPlayerBlockSize,
              "PlayerBlock's last tables follow each other inside it");

constexpr int kChannels = 4;
constexpr int kSampleSlots = 32;
constexpr uint16_t kNoLoop = 0xFFFF;
constexpr uint8_t kMaxVolume = 64;

// ChannelState fields: byte offsets inside a channel's record.
enum ChannelField : uint16_t {
  kFractionAccumulator = 0,  // word
  kSamplePositionOffset = 2,  // word: far pointer offset...
  kSamplePositionSegment = 4,  // ...and segment
  kLoopStart = 6,             // word
  kLevelVolume = 8,           // byte
  kNoteIndex = 9,             // byte
  kPeriodOffset = 10,         // word: period x 4
  kTickRoutine = 12,          // word: a TickRoutineId
  kEffectMemory = 14,         // word
  // In the record's spare bytes: the period x 4 whose step the voice plays
  // now, where a tone portamento starts its slide.
  kSoundingPeriod = 16,       // word
};

// Offset in PlayerBlock of a channel's field.
constexpr uint16_t ChannelOffset(int channel, ChannelField field) {
  return static_cast<uint16_t>(kChannelStateOffset + kChannelStateSize * channel + field);
}

// Bytes and words of PlayerBlock, through PlayerState's PlayerBlockSegment.
uint8_t BlockByte(uint16_t offset);
void SetBlockByte(uint16_t offset, uint8_t value);
uint16_t BlockWord(uint16_t offset);
void SetBlockWord(uint16_t offset, uint16_t value);

// Channel fields by name.
inline uint16_t ChannelWord(int channel, ChannelField field) { return BlockWord(ChannelOffset(channel, field)); }
inline void SetChannelWord(int channel, ChannelField field, uint16_t v) { SetBlockWord(ChannelOffset(channel, field), v); }
inline uint8_t ChannelByte(int channel, ChannelField field) { return BlockByte(ChannelOffset(channel, field)); }
inline void SetChannelByte(int channel, ChannelField field, uint8_t v) { SetBlockByte(ChannelOffset(channel, field), v); }

// A silent sample the player owns: pc::kSilentSampleBytes zero bytes at
// pc::kSilentSample, offset 0 of a segment of the program's data
// (platform/memory_map.h). SampleTable entries that hold no sample point
// here, so a voice started on one plays silence and reads only zeros.
static_assert(pc::kSilentSample.offset == 0, "SampleTable entries name a sample by its segment");
constexpr uint16_t kSilentSampleSegment = pc::kSilentSample.segment;
using pc::kSilentSampleBytes;

// Takes PlayerBlock from pool 3 and clears it, with every SampleTable entry
// empty (the silent sample, no loop, end 0, volume 0). Returns its segment,
// 0 when refused.
uint16_t AllocatePlayerBlock();
// Empties SampleTable entry `sample`.
void ClearSampleEntry(int sample);

// ---------------------------------------------------------------- records

// The player's global variables, in this order and these widths.
struct PlayerState {
  uint16_t HeaderSegment;
  uint16_t PlayerBlockSegment;
  uint8_t RowCounter;
  uint8_t OrderPosition;
  uint8_t SongLength;
  uint8_t FilePatternCount;
  uint8_t LoadedPatternCount;
  uint8_t SampleCount;
  uint16_t MixedValue;
  pc::FarPtr SavedTimerVector;
  uint16_t TickAccumulator;
  uint16_t OutputDevice;
  uint8_t PlayerFlags;  // bit 0 initialised, bit 1 timer running
  uint16_t SampleDataOffset;
  uint16_t SavedDataSegment;
  uint16_t FileHandle;
  uint8_t SavedPicMask;
  uint8_t TickCounter;
  uint16_t PatternStart;
  pc::FarPtr RowPointer;
  uint16_t TimerDivisor;
  uint16_t HandlerEntry;
};
extern PlayerState Player;

constexpr uint8_t kFlagInitialised = 0x01;
constexpr uint8_t kFlagTimerRunning = 0x02;

// The mixer's per-voice parameters.
struct MixerVoice {
  bool enabled;
  uint16_t stepFraction;
  uint16_t stepInteger;  // only the low byte is ever written non-zero
  uint8_t volume;        // VolumeTable row, 0..64
  uint16_t endOffset;
};
extern MixerVoice MixerVoices[kChannels];
extern uint16_t TickIncrement;

// The two segments the driver needs: PlayerBlock's, then HeaderBlock's.
void GetPlayerSegments(uint16_t& playerBlockSegment, uint16_t& headerSegment);

// Program start: all player globals zero, all pools empty.
void ResetPlayerMemory();

}  // namespace player
