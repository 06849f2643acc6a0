// The run time's heap: normalised pointers, first fit, largest block,
// release and merge, exhaustion and the checked calls' error stops.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {
namespace {

// Drives a heap of 0x30000 bytes starting at linear 0x20000 through allocation, release and
// exhaustion, with a fresh heap for each fixture test. Direct calls report failure by a null
// pointer or false, while the last test goes through a bound machine, where the same failures end
// the program.
struct HeapTest : ::testing::Test {
  HeapTest() { heap.Init(0x20000, 0x30000); }
  Heap heap;
};

TEST_F(HeapTest, PointersAreNormalisedAndBlocksRoundedTo8Bytes) {
  FarPtr a = heap.Allocate(1);
  FarPtr b = heap.Allocate(21776);
  FarPtr c = heap.Allocate(65535);
  EXPECT_EQ(a, (FarPtr{0x0000, 0x2000}));
  EXPECT_EQ(b, (FarPtr{0x0008, 0x2000})) << "the 1-byte block took 8 bytes";
  EXPECT_LT(c.offset, 16);
  // 21776 is already a multiple of 8, so c starts at linear 0x25518, which normalises to
  // 2551:0008.
  EXPECT_EQ(Linear(c), 0x20008u + 21776u);
  EXPECT_EQ(heap.MemAvail(), 0x30000u - 8 - 21776 - 65536);
}

TEST_F(HeapTest, LargestBlockFirstFitReleaseAndMerge) {
  FarPtr a = heap.Allocate(1000);
  FarPtr b = heap.Allocate(2000);
  FarPtr c = heap.Allocate(3000);
  uint32_t top = heap.MaxAvail();
  EXPECT_TRUE(heap.Release(b, 2000));
  EXPECT_EQ(heap.MaxAvail(), top) << "the hole of 2000 is smaller than the rest";
  // 1500 rounds up to 1504, which leaves a 496-byte hole that the next release joins up again.
  EXPECT_EQ(heap.Allocate(1500), b) << "first fit reuses the lowest hole";
  EXPECT_TRUE(heap.Release(b, 1500));
  EXPECT_TRUE(heap.Release(a, 1000));
  EXPECT_EQ(heap.freeBlocks(), 2u) << "a and b merged";
  // c lies between the merged 3000-byte hole and the free tail, so releasing it joins all three.
  EXPECT_TRUE(heap.Release(c, 3000));
  EXPECT_EQ(heap.freeBlocks(), 1u);
  EXPECT_EQ(heap.MaxAvail(), 0x30000u);
}

TEST_F(HeapTest, ReleaseRefusesForeignPointersAndWrongSizes) {
  FarPtr a = heap.Allocate(100);
  EXPECT_FALSE(heap.Release(a, 200));
  EXPECT_FALSE(heap.Release(Offset(a, 8), 100));
  EXPECT_FALSE(heap.Release(FarPtr{0, 0x9000}, 16));
  EXPECT_TRUE(heap.Release(a, 100));
  EXPECT_FALSE(heap.Release(a, 100)) << "a second release of the same block";
}

TEST_F(HeapTest, ExhaustionReturnsNull) {
  while (!heap.Allocate(60000).IsNull()) {
  }
  uint32_t left = heap.MaxAvail();
  EXPECT_LT(left, 60000u);
  // Three blocks of 60000 leave 16608 bytes; 16609 rounds up to 16616 and cannot fit.
  EXPECT_TRUE(heap.Allocate(static_cast<uint16_t>(left + 1)).IsNull());
  // This allocation also takes the remainder, which the zero expected next depends on.
  EXPECT_FALSE(left > 0 && heap.Allocate(static_cast<uint16_t>(left)).IsNull());
  EXPECT_EQ(heap.MaxAvail(), 0u);
}

TEST(HeapRunTime, CheckedCallsStopWith203And204) {
  MachineConfig config;
  config.heapBytes = 64 * 1024;
  Machine machine(config);
  MachineScope scope(machine);
  FarPtr p = GetMem(65024);
  EXPECT_LT(p.offset, 16);
  try {
    // At most 512 of the 65536 bytes are left after p.
    GetMem(4096);
    FAIL();
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.status, 203);
  }
  try {
    HeapRelease(p, 100);
    FAIL();
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.status, 204);
  }
}

}  // namespace
}  // namespace pc
