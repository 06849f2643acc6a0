/*
 * Hands out heap blocks in numbered pools, so that a whole pool can be released at once, and gives
 * byte and word access to the player's one block of tables. The accessors add their offset to the
 * segment stored in Player and check nothing, so AllocatePlayerBlock must have succeeded before
 * they are used.
 */
#include "player/memory/player_memory.h"

namespace player {

MemoryPool MemoryPools[kPoolCount + 1];
PlayerState Player;
MixerVoice MixerVoices[kChannels];
uint16_t TickIncrement;

namespace {
// The largest request whose 16 bytes of padding still fit one heap block.
constexpr uint32_t kMaxPaddedRequest = 0xFFFF - 16;

pc::FarPtr BlockAt(uint16_t offset) { return pc::FarPtr{offset, Player.PlayerBlockSegment}; }
}  // namespace

// Forgets the recorded blocks without releasing them, so it must come before the first PoolAlloc
// or after PoolFreeAll.
void ResetPlayerMemory() {
  for (MemoryPool& pool : MemoryPools) pool = MemoryPool{};
  Player = PlayerState{};
  for (MixerVoice& voice : MixerVoices) voice = MixerVoice{};
  TickIncrement = 0;
}

uint16_t PoolAlloc(uint16_t pool, uint16_t size) {
  if (pool < 1 || pool > kPoolCount) return 0;
  MemoryPool& p = MemoryPools[pool];
  if (p.blockCount >= kPoolSlots) return 0;
  // 16 bytes more cover the at most 15 skipped to reach a paragraph. A size
  // that cannot have them is refused rather than handed out short.
  if (size > kMaxPaddedRequest) return 0;
  uint16_t n = static_cast<uint16_t>(size + 16);
  if (pc::HeapMaxAvail() < n) return 0;
  uint16_t k = ++p.blockCount;
  pc::FarPtr block = pc::GetMem(n);
  p.blockPointer[k] = block;
  p.blockSize[k] = n;
  // Rounds up to the next paragraph: a block at 2000:0008 gives segment 2001, skipping 8 bytes.
  // The pool keeps the unrounded pointer for the release.
  return static_cast<uint16_t>(block.segment + (block.offset >> 4) + ((block.offset & 15) ? 1 : 0));
}

void PoolFreeAll(uint16_t pool) {
  if (pool < 1 || pool > kPoolCount) return;
  MemoryPool& p = MemoryPools[pool];
  for (uint16_t k = p.blockCount; k >= 1; --k) pc::HeapRelease(p.blockPointer[k], p.blockSize[k]);
  p.blockCount = 0;
}

uint8_t BlockByte(uint16_t offset) { return pc::PeekByte(BlockAt(offset)); }
void SetBlockByte(uint16_t offset, uint8_t value) { pc::PokeByte(BlockAt(offset), value); }
uint16_t BlockWord(uint16_t offset) { return pc::PeekWord(BlockAt(offset)); }
void SetBlockWord(uint16_t offset, uint16_t value) { pc::PokeWord(BlockAt(offset), value); }

// Each column holds one word per sample, so sample 3 has its words at 0x4286, 0x4306, 0x4386 and
// 0x4406. The index must be 0 to 31; 32 would land in the next column.
void ClearSampleEntry(int sample) {
  uint16_t at = static_cast<uint16_t>(2 * sample);
  SetBlockWord(kSampleDataSegmentOffset + at, kSilentSampleSegment);
  SetBlockWord(kSampleVolumeOffset + at, 0);
  SetBlockWord(kSampleLoopStartOffset + at, kNoLoop);
  SetBlockWord(kSampleEndOffset + at, 0);
}

uint16_t AllocatePlayerBlock() {
  uint16_t segment = PoolAlloc(kBlockPool, kPlayerBlockSize);
  if (segment == 0) return 0;
  // Stored before the loop below, because ClearSampleEntry writes through it.
  Player.PlayerBlockSegment = segment;
  pc::FillMemory(pc::FarPtr{0, segment}, 0, kPlayerBlockSize);
  pc::FillMemory(pc::FarPtr{0, kSilentSampleSegment}, 0, kSilentSampleBytes);
  // Zeros alone would not do: a loop start of 0 means a loop to the sample's beginning.
  for (int s = 0; s < kSampleSlots; ++s) ClearSampleEntry(s);
  return segment;
}

void GetPlayerSegments(uint16_t& playerBlockSegment, uint16_t& headerSegment) {
  playerBlockSegment = Player.PlayerBlockSegment;
  headerSegment = Player.HeaderSegment;
}

}  // namespace player
