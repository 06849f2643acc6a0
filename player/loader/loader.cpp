#include "player/loader/loader.h"

#include <algorithm>

#include "platform/pc.h"
#include "player/memory/player_memory.h"
#include "player/sequencer/sequencer.h"

namespace player {

namespace {

using pc::kPicMaskPort;

uint16_t BigEndianWord(uint16_t headerOffset) {
  pc::FarPtr at{headerOffset, Player.HeaderSegment};
  return static_cast<uint16_t>((pc::PeekByte(at) << 8) | pc::PeekByte(pc::Offset(at, 1)));
}

uint8_t Fail(uint8_t code, bool opened) {
  PoolFreeAll(kModulePool);
  if (opened) pc::DosClose(Player.FileHandle);
  pc::Out8(kPicMaskPort, Player.SavedPicMask);
  pc::EnableInterrupts();
  return code;
}

}  // namespace

uint16_t ReadFileBlock(uint32_t offset, uint16_t count, uint16_t segment, uint16_t blockSize) {
  if (offset != kCurrentPosition) pc::DosSeek(Player.FileHandle, static_cast<int32_t>(offset), pc::DosSeekFrom::kStart);
  if (segment == kNewBlock) {
    uint16_t size = std::max(count, blockSize);
    segment = PoolAlloc(kModulePool, size);
    // A new block starts as zeros: a read that the file ends short of
    // leaves the rest silent, and a sample's spare bytes are zero.
    if (segment != 0) pc::FillMemory(pc::FarPtr{0, segment}, 0, size);
  }
  if (segment == 0) return kLoadNoMemory;
  pc::DosResult r = pc::DosRead(Player.FileHandle, pc::FarPtr{0, segment}, count);
  if (!r.ok) return kLoadReadFailed;
  return segment;
}

namespace {

// The order list copied into PlayerBlock, and the song's length clamped.
struct OrderScan {
  uint8_t highestStored = 0;  // the highest pattern the list names
  uint8_t highestPlayed = 0;  // the highest of the positions the song plays
};

OrderScan ReadOrderList(const ModuleLayout& layout) {
  // A song of more than 128 positions plays its first 128; one of none
  // plays its first position.
  uint8_t songLength = pc::PeekByte(pc::FarPtr{layout.songLength, Player.HeaderSegment});
  Player.SongLength = std::clamp<uint8_t>(songLength, 1, kMaxSongLength);
  OrderScan scan;
  for (uint16_t i = 0; i < kOrderListLength; ++i) {
    uint8_t pattern = pc::PeekByte(pc::FarPtr{static_cast<uint16_t>(layout.orderList + i), Player.HeaderSegment});
    SetBlockByte(static_cast<uint16_t>(kOrderListOffset + i), pattern);
    scan.highestStored = std::max(scan.highestStored, pattern);
    if (i < Player.SongLength) scan.highestPlayed = std::max(scan.highestPlayed, pattern);
  }
  return scan;
}

// Where the loader is in the file while it reads the samples.
struct SampleCursor {
  uint32_t position;  // where the next sample's data begin
  bool positioned;    // the file is at `position`
};

// SampleTable entry `at` (2 x the sample's number) for the `kept` bytes read
// of a sample and the loop its record gives.
void WriteSampleEntry(uint16_t at, uint16_t record, uint16_t kept, uint8_t volume) {
  uint32_t loopStart = 2 * uint32_t{BigEndianWord(static_cast<uint16_t>(record + kSampleLoopStartAt))};
  uint32_t loopLength = 2 * uint32_t{BigEndianWord(static_cast<uint16_t>(record + kSampleLoopLengthAt))};
  // A loop that begins at the first byte, has no length or begins past
  // the data does not loop; one that ends past the data ends with them.
  if (loopStart == 0 || loopLength == 0 || loopStart >= kept) {
    SetBlockWord(kSampleLoopStartOffset + at, kNoLoop);
    SetBlockWord(kSampleEndOffset + at, static_cast<uint16_t>(kept - 1));
  } else {
    SetBlockWord(kSampleLoopStartOffset + at, static_cast<uint16_t>(loopStart));
    SetBlockWord(kSampleEndOffset + at, static_cast<uint16_t>(std::min<uint32_t>(loopStart + loopLength, kept)));
  }
  SetBlockWord(kSampleVolumeOffset + at, volume);
}

// Sample `k` (1..SampleCount) from its record and the data at the cursor.
// Returns 0, or ReadFileBlock's error code.
uint16_t LoadSample(int k, SampleCursor& cursor) {
  uint16_t record = SampleRecordAt(k);
  uint8_t volume = pc::PeekByte(pc::FarPtr{static_cast<uint16_t>(record + kSampleVolumeAt), Player.HeaderSegment});
  uint32_t length = 2 * uint32_t{BigEndianWord(static_cast<uint16_t>(record + kSampleLengthAt))};
  if (volume == 0 || length == 0) {
    ClearSampleEntry(k);  // empty: its data, if any, are passed over
    if (length != 0) {
      cursor.position += length;
      cursor.positioned = false;
    }
    return 0;
  }
  // A sample longer than a block can hold keeps what fits; the rest of
  // its data is passed over.
  auto kept = static_cast<uint16_t>(std::min<uint32_t>(length, kMaxSampleBytes));
  uint16_t r = ReadFileBlock(cursor.positioned ? kCurrentPosition : cursor.position, kept, kNewBlock,
                             static_cast<uint16_t>(kept + kSampleSpareBytes));
  if (IsReadFileBlockError(r)) return r;
  Player.SampleDataOffset = 0xFFFF;
  cursor.position += length;
  cursor.positioned = kept == length;
  auto at = static_cast<uint16_t>(2 * k);
  SetBlockWord(kSampleDataSegmentOffset + at, r);
  WriteSampleEntry(at, record, kept, volume);
  return 0;
}

}  // namespace

uint8_t LoadModule(uint8_t* name) {
  pc::DisableInterrupts();
  if (!(Player.PlayerFlags & kFlagInitialised)) {
    pc::EnableInterrupts();
    return kLoadNotInitialised;
  }
  pc::Out8(kPicMaskPort, static_cast<uint8_t>(Player.SavedPicMask | pc::IrqMaskBit(pc::kTimerIrq)));
  ResetChannels();

  uint8_t nameLength = name[0];
  name[nameLength + 1] = 0;
  pc::DosResult open = pc::DosOpen(std::string_view(reinterpret_cast<const char*>(name + 1), nameLength), 0);
  if (!open.ok) return Fail(kLoadOpenFailed, false);
  Player.FileHandle = open.value;

  uint16_t r = ReadFileBlock(0, kHeaderBytes, Player.HeaderSegment);
  if (IsReadFileBlockError(r)) return Fail(static_cast<uint8_t>(r), true);

  const ModuleLayout& layout = LayoutOf(IsSignature31(pc::PeekWord(pc::FarPtr{kSignatureAt, Player.HeaderSegment}),
                                                     pc::PeekWord(pc::FarPtr{static_cast<uint16_t>(kSignatureAt + 2), Player.HeaderSegment})));
  Player.SampleCount = layout.samples;

  OrderScan scan = ReadOrderList(layout);
  // More patterns than one block holds cannot be played: a read failure.
  if (scan.highestPlayed >= kMaxLoadedPatterns) return Fail(kLoadReadFailed, true);
  Player.FilePatternCount = static_cast<uint8_t>(scan.highestStored + 1);
  Player.LoadedPatternCount = static_cast<uint8_t>(scan.highestPlayed + 1);

  r = ReadFileBlock(layout.patterns, static_cast<uint16_t>(Player.LoadedPatternCount * kPatternBytes), kNewBlock);
  if (IsReadFileBlockError(r)) return Fail(static_cast<uint8_t>(r), true);
  Player.RowPointer.segment = r;

  // The sample data follow every stored pattern; the offset may pass 64 KiB
  // when the file stores patterns that the song never plays.
  uint32_t sampleData = layout.patterns + (uint32_t{scan.highestStored} + 1) * kPatternBytes;
  Player.SampleDataOffset = static_cast<uint16_t>(sampleData);
  SampleCursor cursor{sampleData, false};
  ClearSampleEntry(0);
  for (int k = 1; k <= Player.SampleCount; ++k) {
    r = LoadSample(k, cursor);
    if (IsReadFileBlockError(r)) return Fail(static_cast<uint8_t>(r), true);
  }

  pc::DosClose(Player.FileHandle);
  pc::Out8(kPicMaskPort, Player.SavedPicMask);
  pc::EnableInterrupts();
  return kLoadOk;
}

}  // namespace player
