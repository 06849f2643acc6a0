// The level bars: what each lamp's DAC entry holds frame by frame for the
// channel's levelVolume and noteIndex.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "player/memory/player_memory.h"
#include "screen/level_bars.h"

namespace screen {
namespace {

struct LevelBarsTest : ::testing::Test {
  LevelBarsTest() : scope(machine) {
    player::ResetPlayerMemory();
    segment = player::AllocatePlayerBlock();
    ResetLevelBars();
    pc::SetVideoMode(pc::kModeGraphics);
  }
  void Note(int k, uint8_t note, uint8_t volume) {
    player::SetChannelByte(k, player::kNoteIndex, note);
    player::SetChannelByte(k, player::kLevelVolume, volume);
  }
  // The lamp's component: red for channels 0 and 1, blue for 2 and 3.
  uint8_t Lamp(int k) {
    const auto& dac = machine.vga().dac();
    return dac[LampColour(k) * 3 + (LampIsRed(k) ? 0 : 2)];
  }
  std::vector<int> Frames(int k, int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) {
      UpdateLevelBars(segment);
      v.push_back(Lamp(k));
    }
    return v;
  }
  pc::Machine machine;
  pc::MachineScope scope;
  uint16_t segment = 0;
};

TEST_F(LevelBarsTest, VolumeSixtyFourFadesFrom48ToDarkIn16Frames) {
  Note(2, 12, 64);
  std::vector<int> v = Frames(2, 17);
  EXPECT_EQ(v[0], 48);
  EXPECT_EQ(v[1], 45);
  EXPECT_EQ(v[2], 42);
  EXPECT_EQ(v[15], 3);
  EXPECT_EQ(v[16], 0);
  EXPECT_EQ(player::ChannelByte(2, player::kLevelVolume), 0) << "the volume is consumed";
  EXPECT_EQ(machine.vga().dac()[LampColour(2) * 3], 0) << "channel 3 lights blue only";
}

TEST_F(LevelBarsTest, TriggerRules) {
  Note(0, 12, 64);
  Frames(0, 3);  // 48, 45, 42
  Note(0, 12, 40);
  EXPECT_EQ(Frames(0, 1)[0], 30) << "the same note with a volume retriggers";
  player::SetChannelByte(0, player::kNoteIndex, 20);  // a note without a sample: no volume
  EXPECT_EQ(Frames(0, 1)[0], 0) << "another note with volume 0 goes dark at once";
  Note(1, 7, 64);
  Frames(1, 2);
  player::SetChannelByte(1, player::kLevelVolume, 0);  // volume 0 on the same note
  EXPECT_EQ(Frames(1, 1)[0], 42) << "no trigger: the lamp keeps fading";
  EXPECT_EQ(Frames(3, 5), (std::vector<int>(5, 0))) << "a channel that played nothing";
}

TEST_F(LevelBarsTest, VolumeAboveSixtyFourWrapsInTheDac) {
  Note(1, 5, 255);
  UpdateLevelBars(segment);
  EXPECT_EQ(LevelBars[1].level, 63);
  EXPECT_EQ(Lamp(1), (3 * 63) & 0x3F);
}

}  // namespace
}  // namespace screen
