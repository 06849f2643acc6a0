// The keyboard and its controller: the data port, extended keys, typematic
// repeat and the BIOS's translation to characters.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/platform/machine_fixture.h"

namespace pc {
namespace {

using KeyboardTest = MachineTest;

TEST_F(KeyboardTest, PortHoldsTheLastByteAndTheBiosQueuesTheCharacter) {
  machine.keyboard().Press(keys::k2);
  machine.AdvanceTo(machine.now() + TicksFromMilliseconds(5));
  EXPECT_EQ(ReadKeyboardPort(), 0x03);
  machine.keyboard().Release(keys::k2);
  machine.AdvanceTo(machine.now() + TicksFromMilliseconds(5));
  EXPECT_EQ(ReadKeyboardPort(), 0x83);
  EXPECT_EQ(ReadKeyboardPort(), 0x83) << "reading the port takes nothing away";
  EXPECT_FALSE(machine.bios().KeyQueueEmpty());
  EXPECT_EQ(machine.bios().PopKey(), 0x0332);  // scan 03, '2'
  EXPECT_TRUE(machine.bios().KeyQueueEmpty());
}

TEST_F(KeyboardTest, ExtendedKeysArePrefixedAndTypematicRepeatsTheMakeCode) {
  std::vector<PortAccess> log;
  machine.keyboard().Press(keys::kLeft);
  machine.bus().Record(&log);
  Ticks pressed = machine.now();
  machine.AdvanceTo(pressed + TicksFromMilliseconds(800));
  machine.bus().Record(nullptr);
  std::vector<std::pair<Ticks, uint8_t>> reads;
  for (const PortAccess& a : log) {
    if (!a.write && a.port == kKeyboardDataPort) reads.push_back({a.time - pressed, a.value});
  }
  // E0 4B at once, then after 500 ms a repeat every 91.7 ms: 500, 592, 683, 775.
  ASSERT_EQ(reads.size(), 10u);
  EXPECT_EQ(reads[0].second, 0xE0);
  EXPECT_EQ(reads[1].second, 0x4B);
  EXPECT_NEAR(static_cast<double>(reads[2].first), 0.5 * kPitClockHz, 10);
  for (size_t i = 2; i < reads.size(); i += 2) {
    EXPECT_EQ(reads[i].second, 0xE0);
    EXPECT_EQ(reads[i + 1].second, 0x4B);
  }
  // Cursor keys have no character: the queue holds scan code 4B, char 0.
  EXPECT_EQ(machine.bios().PopKey(), 0x4B00);
}

TEST_F(KeyboardTest, BiosTranslatesWithShiftState) {
  EXPECT_EQ(Bios::Translate(0x1E, false, 0), 'a');
  EXPECT_EQ(Bios::Translate(0x1E, false, 0x02), 'A');
  EXPECT_EQ(Bios::Translate(0x1E, false, 0x40), 'A');       // caps lock
  EXPECT_EQ(Bios::Translate(0x1E, false, 0x42), 'a');       // caps lock and shift
  EXPECT_EQ(Bios::Translate(0x02, false, 0x02), '!');
  EXPECT_EQ(Bios::Translate(keys::kF1, false, 0), 0);
  EXPECT_EQ(Bios::Translate(keys::kEscape, false, 0), 0x1B);
  EXPECT_EQ(Bios::Translate(0x2E, false, 0x04), 3);         // Ctrl+C
}

}  // namespace
}  // namespace pc
