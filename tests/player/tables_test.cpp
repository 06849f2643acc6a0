// The mixing tables against their worked values at 12000 samples per second
// and a base rate of 8000.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "player/memory/player_memory.h"
#include "player/mixer/mixer.h"
#include "player/tables/tables.h"

namespace player {
namespace {

// Checks the player's lookup tables by building each one into a fresh player block and reading it
// back through the block's byte and word accessors. The fixture resets player memory and allocates
// the block before each test body, so a test only calls the builder and compares entries. Expected
// numbers are written out as literals, except in the note walk, which recomputes its answers from
// PeriodTable.
struct TablesTest : ::testing::Test {
  TablesTest() : scope(machine) {
    ResetPlayerMemory();
    AllocatePlayerBlock();
  }
  // Must stay declared before scope: members are built in this order, and scope takes the finished
  // machine.
  pc::Machine machine;
  pc::MachineScope scope;
};

// Period times step stays near 302 here (113 x 2.672, 453 x 0.666). Period 1 would therefore need
// a step of 302, which the integer byte holds as 302 - 256 = 46.
TEST_F(TablesTest, StepTableWorkedValues) {
  BuildStepTable(kStepTableOffset, kMixingRate, kBaseRate);
  struct Case {
    uint16_t period, fraction;
    uint8_t integer, note;
  };
  const Case cases[] = {{0, 0x0000, 0, 0},     {1, 0x5231, 46, 35},   {113, 0xAC17, 2, 35}, {120, 0x842C, 2, 34},
                        {214, 0x692B, 1, 24},  {248, 0x37A4, 1, 21},  {428, 0xB48D, 0, 12}, {453, 0xAA96, 0, 11},
                        {808, 0x5FA0, 0, 1},   {809, 0x5F81, 0, 0},   {856, 0x5A43, 0, 0},  {1023, 0x4B86, 0, 0}};
  for (const Case& c : cases) {
    StepEntry e = ReadStepEntry(static_cast<uint16_t>(kStepTableOffset + 4 * c.period));
    EXPECT_EQ(e.fraction, c.fraction) << "period " << c.period;
    EXPECT_EQ(e.integer, c.integer) << "period " << c.period;
    EXPECT_EQ(e.noteIndex, c.note) << "period " << c.period;
  }
}

TEST_F(TablesTest, StepTableNoteWalkGivesEachPeriodItsNote) {
  BuildStepTable(kStepTableOffset, kMixingRate, kBaseRate);
  // Every period belongs to the smallest table period at least as large.
  for (uint16_t p = 1; p <= 1023; ++p) {
    int expected = 0;
    // Starts at the shortest period, so the first one not below p is the smallest. For p = 114,
    // entry 35 (113) is too small and entry 34 (120) matches; above 856 nothing matches and 0
    // stands.
    for (int i = 35; i >= 0; --i) {
      if (PeriodTable[i] >= p) {
        expected = i;
        break;
      }
    }
    ASSERT_EQ(ReadStepEntry(static_cast<uint16_t>(kStepTableOffset + 4 * p)).noteIndex, expected) << "period " << p;
  }
}

// Entries are sample * volume / 64 with halves rounded away from zero: 32 * 1 / 64 = 0.5 gives 1,
// and 32 * -1 / 64 gives -1.
TEST_F(TablesTest, VolumeTableWorkedValues) {
  BuildVolumeTable();
  struct Case {
    int volume;
    uint8_t sample;
    int8_t entry;
  };
  const Case cases[] = {{64, 0x80, -128}, {64, 0x7F, 127}, {63, 0x80, -126}, {63, 0x7F, 125},
                        {32, 0x01, 1},    {32, 0xFF, -1},  {1, 0x7F, 2},     {0, 0x80, 0}};
  for (const Case& c : cases) {
    auto entry = static_cast<int8_t>(BlockByte(static_cast<uint16_t>(256 * c.volume + c.sample)));
    EXPECT_EQ(entry, c.entry) << "volume " << c.volume << " byte " << int{c.sample};
  }
  for (int j = 0; j < 256; ++j) {
    ASSERT_EQ(BlockByte(static_cast<uint16_t>(j)), 0) << "row 0";
    ASSERT_EQ(BlockByte(static_cast<uint16_t>(256 * 64 + j)), j) << "row 64 keeps the byte";
  }
}

TEST_F(TablesTest, ScaledTickRatesAndNoteSteps) {
  FillScaledTickRateTable(kMixingRate);
  const uint16_t expected[16] = {1024, 819, 614, 512, 385, 344, 272, 204, 114, 75, 51, 32, 22, 14, 10, 6};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(BlockWord(static_cast<uint16_t>(kScaledTickRateOffset + 2 * k)), expected[k]) << k;
  FillNoteStepTable();
  EXPECT_EQ(BlockWord(kNoteStepTableOffset), 0x5200);
  EXPECT_EQ(BlockWord(kNoteStepTableOffset + 2 * 35), 0x4664);
  // Notes end at 35; the four words after them share one value.
  for (int i = 36; i < 40; ++i) EXPECT_EQ(BlockWord(static_cast<uint16_t>(kNoteStepTableOffset + 2 * i)), 0x44A0);
}

}  // namespace
}  // namespace player
