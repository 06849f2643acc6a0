// The megabyte's fills and its reuse: a fill wraps its offset inside the
// segment and its address at the top of memory, and a new machine starts
// from zeros even when it reuses a megabyte.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {
namespace {

TEST(PcMemory, FillsWrapInsideTheSegmentAndAtTheTopOfMemory) {
  Machine machine;
  MachineScope scope(machine);
  // From offset FFF0 of segment 2000: 16 bytes to the segment's end, then
  // from its offset 0 on.
  FillMemory(FarPtr{0xFFF0, 0x2000}, 0x5A, 0x20);
  EXPECT_EQ(PeekByte(FarPtr{0xFFEF, 0x2000}), 0);
  EXPECT_EQ(PeekByte(FarPtr{0xFFFF, 0x2000}), 0x5A);
  EXPECT_EQ(PeekByte(FarPtr{0x000F, 0x2000}), 0x5A);
  EXPECT_EQ(PeekByte(FarPtr{0x0010, 0x2000}), 0);
  EXPECT_EQ(PeekByte(FarPtr{0x0000, 0x3000}), 0) << "not past the segment's end";
  // FFFF:0010 is linear 0 (the 20-bit wrap).
  FillMemory(FarPtr{0x0008, 0xFFFF}, 0xA5, 0x10);
  EXPECT_EQ(PeekByte(FarPtr{0xFFF8, 0xF000}), 0xA5);
  EXPECT_EQ(PeekByte(FarPtr{0x0007, 0x0000}), 0xA5);
  EXPECT_NE(PeekByte(FarPtr{0x0008, 0x0000}), 0xA5) << "the vector table's third entry is as the BIOS set it";
}

TEST(PcMemory, ANewMachineStartsFromZerosWhateverTheLastOneLeft) {
  for (int round = 0; round < 3; ++round) {
    Machine machine;
    MachineScope scope(machine);
    EXPECT_EQ(PeekByte(FarPtr{0x1234, 0x5000}), 0) << round;
    FillMemory(FarPtr{0, 0x5000}, 0xEE, 0xFFFF);
  }
}

}  // namespace
}  // namespace pc
