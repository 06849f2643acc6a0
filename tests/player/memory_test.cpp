// The player's memory pools over the run time's heap, PlayerBlock's layout
// and GetPlayerSegments.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "player/memory/player_memory.h"

namespace player {
namespace {

// Runs the pools on a machine of its own with a heap of known size. The scope is declared after
// the machine, so it ends before the machine does. ResetPlayerMemory clears the pool records,
// which are global and would otherwise carry over from the test before.
struct PoolTest : ::testing::Test {
  explicit PoolTest(uint32_t heapBytes = 256 * 1024) : machine(Config(heapBytes)), scope(machine) {
    ResetPlayerMemory();
  }
  static pc::MachineConfig Config(uint32_t heapBytes) {
    pc::MachineConfig c;
    c.heapBytes = heapBytes;
    return c;
  }
  pc::Machine machine;
  pc::MachineScope scope;
};

TEST_F(PoolTest, SegmentIsTheFirstParagraphAtOrAfterTheHeapPointer) {
  // The heap starts on a paragraph: its first block has offset 0 and gives
  // its own segment.
  uint16_t first = PoolAlloc(kModulePool, 100);
  EXPECT_EQ(first, pc::kHeapStartLinear >> 4);
  EXPECT_EQ(MemoryPools[kModulePool].blockPointer[1], (pc::FarPtr{0, first}));
  // The recorded size is the 100 bytes asked for plus 16 of padding. The padding makes room for
  // moving up to the next paragraph.
  EXPECT_EQ(MemoryPools[kModulePool].blockSize[1], 116);
  // Fill up to linear 0x1A008 so that the heap hands out 0x1A00:0x0008.
  uint32_t next = pc::kHeapStartLinear + pc::Heap::Rounded(116);
  pc::GetMem(static_cast<uint16_t>(0x1A008 - next));
  uint16_t block = PoolAlloc(kBlockPool, kPlayerBlockSize);
  // Linear 0x1A008 is not on a paragraph, so the segment is the next one up, 0x1A010 / 16 =
  // 0x1A01. The 8 bytes skipped come out of the padding. The pool still records the heap's own
  // pointer, 0x1A00:0x0008, because that is the one to give back on release.
  EXPECT_EQ(block, 0x1A01);
  EXPECT_EQ(MemoryPools[kBlockPool].blockCount, 1);
  EXPECT_EQ(MemoryPools[kBlockPool].blockPointer[1], (pc::FarPtr{0x0008, 0x1A00}));
  EXPECT_EQ(MemoryPools[kBlockPool].blockSize[1], 21776);
}

TEST_F(PoolTest, PaddingOfSizesAtTheLimits) {
  struct Case {
    uint16_t size;
    uint16_t recorded;  // 0: refused
  };
  // 65519 + 16 = 65535 is the largest size a 16-bit word holds. From 65520 on the sum would wrap
  // to 0 or a little more, and a tiny block would be handed out for a huge request.
  for (Case c : {Case{0, 16}, Case{65518, 65534}, Case{65519, 65535}, Case{65520, 0}, Case{65535, 0}}) {
    ResetPlayerMemory();
    // The heap is set up again for each case, so that the nearly 64 KiB blocks of earlier cases
    // take no room from the next.
    machine.heap().Init(pc::kHeapStartLinear, 0x30000);
    uint16_t segment = PoolAlloc(kModulePool, c.size);
    if (c.recorded == 0) {
      EXPECT_EQ(segment, 0) << c.size << " cannot have its 16 bytes of padding";
      EXPECT_EQ(MemoryPools[kModulePool].blockCount, 0);
    } else {
      EXPECT_NE(segment, 0) << c.size;
      EXPECT_EQ(MemoryPools[kModulePool].blockSize[1], c.recorded) << c.size;
      // The segment addresses `size` bytes inside the block.
      uint32_t blockEnd = pc::Linear(MemoryPools[kModulePool].blockPointer[1]) + c.recorded;
      EXPECT_LE(uint32_t{segment} * 16 + c.size, blockEnd) << c.size;
    }
  }
}

TEST_F(PoolTest, LargestBlockMustHoldThePaddedSize) {
  machine.heap().Init(pc::kHeapStartLinear, 1000);
  EXPECT_EQ(PoolAlloc(kModulePool, 990), 0) << "990 fits, 1006 does not";
  // The refused request must take nothing from the heap: the next one needs all 1000 bytes.
  EXPECT_EQ(MemoryPools[kModulePool].blockCount, 0);
  EXPECT_NE(PoolAlloc(kModulePool, 984), 0) << "984 + 16 = 1000 fits exactly";
  EXPECT_EQ(MemoryPools[kModulePool].blockCount, 1);
}

TEST_F(PoolTest, ThirtySeventhBlockIsRefused) {
  // The slots are used from index 1, and 36 blocks fill them. The heap has plenty of room left for
  // ten more bytes, so the refusal that follows comes from the slot count.
  for (int i = 0; i < kPoolSlots; ++i) ASSERT_NE(PoolAlloc(kModulePool, 10), 0) << i;
  EXPECT_EQ(PoolAlloc(kModulePool, 10), 0);
  EXPECT_EQ(MemoryPools[kModulePool].blockCount, kPoolSlots);
}

TEST_F(PoolTest, FreeAllReturnsEveryBlockLastFirstAndOnlyOnce) {
  uint32_t whole = machine.heap().MaxAvail();
  for (int size : {1084, 3072, 500, 65518}) ASSERT_NE(PoolAlloc(kModulePool, static_cast<uint16_t>(size)), 0);
  ASSERT_NE(PoolAlloc(kBlockPool, kPlayerBlockSize), 0);
  // A release with another size than the one allocated is the run time's
  // error stop 204, so getting through shows the recorded sizes were used.
  PoolFreeAll(kModulePool);
  EXPECT_EQ(MemoryPools[kModulePool].blockCount, 0);
  EXPECT_EQ(MemoryPools[kBlockPool].blockCount, 1);
  PoolFreeAll(kModulePool);  // nothing left: nothing happens
  PoolFreeAll(kBlockPool);
  EXPECT_EQ(machine.heap().MaxAvail(), whole);
  // A single free block means that the released pieces were joined again, not just that their
  // sizes add up.
  EXPECT_EQ(machine.heap().freeBlocks(), 1u);
}

TEST_F(PoolTest, PlayerBlockIsClearedWithEmptySampleEntriesAndSegmentsComeInOrder) {
  uint16_t header = PoolAlloc(kModulePool, 1084);
  Player.HeaderSegment = header;
  // Leave garbage where the block will go.
  pc::FillMemory(pc::FarPtr{0, static_cast<uint16_t>(header + 0x50)}, 0xAA, 0xFFFF);
  uint16_t block = AllocatePlayerBlock();
  ASSERT_NE(block, 0);
  EXPECT_EQ(Player.PlayerBlockSegment, block);
  EXPECT_EQ(ChannelByte(3, kNoteIndex), 0);
  EXPECT_EQ(ChannelWord(2, kEffectMemory), 0);
  EXPECT_EQ(BlockByte(kPlayerBlockSize - 1), 0);
  for (int entry : {0, 1, 15, 31}) {
    auto s = static_cast<uint16_t>(2 * entry);
    EXPECT_EQ(BlockWord(static_cast<uint16_t>(kSampleDataSegmentOffset + s)), kSilentSampleSegment);
    EXPECT_EQ(BlockWord(static_cast<uint16_t>(kSampleLoopStartOffset + s)), kNoLoop);
    EXPECT_EQ(BlockWord(static_cast<uint16_t>(kSampleEndOffset + s)), 0);
    EXPECT_EQ(BlockWord(static_cast<uint16_t>(kSampleVolumeOffset + s)), 0);
  }
  for (uint16_t i = 0; i < kSilentSampleBytes; ++i) ASSERT_EQ(pc::PeekByte(pc::FarPtr{i, kSilentSampleSegment}), 0);
  uint16_t a = 0, b = 0;
  GetPlayerSegments(a, b);
  EXPECT_EQ(a, block);
  EXPECT_EQ(b, header);
}

TEST_F(PoolTest, ChannelFieldsSitAtTheirByteOffsets) {
  AllocatePlayerBlock();
  SetChannelWord(1, kPeriodOffset, 0x1234);
  SetChannelByte(2, kLevelVolume, 48);
  SetChannelWord(3, kSamplePositionSegment, 0xBEEF);
  // The fields are read back through plain addresses, since a setter and a getter with the same
  // wrong offset would agree with each other. Channel records start at 0x4100 and are 34 bytes
  // apart, so the period of channel 1 is at 0x4100 + 34 + 10.
  pc::FarPtr base{0, Player.PlayerBlockSegment};
  EXPECT_EQ(pc::PeekWord(pc::Offset(base, 0x4100 + 34 + 10)), 0x1234);
  EXPECT_EQ(pc::PeekByte(pc::Offset(base, 0x4100 + 68 + 8)), 48);
  EXPECT_EQ(pc::PeekWord(pc::Offset(base, 0x4100 + 102 + 4)), 0xBEEF);
}

}  // namespace
}  // namespace player
