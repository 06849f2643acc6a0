// The mixer interrupt and the player's control operations at the port
// level, on the deterministic machine: what each device is written, when,
// and what the mix does with voices, steps, loops and ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/machine.h"
#include "player/memory/player_memory.h"
#include "player/mixer/mixer.h"
#include "player/sequencer/sequencer.h"
#include "player/tables/tables.h"

namespace player {
namespace {

constexpr uint16_t kDacPort = 0x0378;
constexpr uint16_t kParallelBase = 0x0278;
// The device word carries the port base and a flag bit together; the flag tells this two-byte
// parallel device from a plain DAC port such as 0x0378.
constexpr uint16_t kParallelDevice = kParallelDacFlag | kParallelBase;

// Runs the real interrupt handler on the simulated machine and judges it by the port log. A test
// calls Init first, then Sample and Cell to fill the memory Init allocated, then Play, which
// starts the recording and the timer; Run goes on from there.
struct MixerTest : ::testing::Test {
  MixerTest() : scope(machine) { ResetPlayerMemory(); }

  // PlayerInit, one pattern of `rows` filled by the test, sample 1 of
  // `bytes` with a loop or none, the tables built. Voices start when the
  // player ticks.
  void Init(uint16_t device) {
    ASSERT_EQ(PlayerInit(kMixingRate, device), 0);
    // The two patterns are zeroed, which makes every cell empty: channels the test does not fill
    // start no voice. The fields set next are those a module load would set.
    uint16_t patterns = PoolAlloc(kModulePool, 2 * 1024);
    pc::FillMemory(pc::FarPtr{0, patterns}, 0, 2 * 1024);
    Player.RowPointer.segment = patterns;
    Player.LoadedPatternCount = 2;
    Player.SongLength = 1;
    BuildStepTable(kStepTableOffset, kMixingRate, kBaseRate);
    BuildVolumeTable();
  }
  void Sample(int number, const std::vector<uint8_t>& bytes, uint16_t loopStart, uint16_t endOffset,
              uint8_t volume = 64) {
    // The data are followed by 272 zero bytes, so that a fetch which steps past the end offset
    // still reads silence from the same block.
    auto size = static_cast<uint16_t>(bytes.size() + 272);
    uint16_t seg = PoolAlloc(kModulePool, size);
    pc::FillMemory(pc::FarPtr{0, seg}, 0, size);
    pc::CopyToMemory(pc::FarPtr{0, seg}, bytes.data(), static_cast<uint16_t>(bytes.size()));
    auto at = static_cast<uint16_t>(2 * number);
    SetBlockWord(kSampleDataSegmentOffset + at, seg);
    SetBlockWord(kSampleVolumeOffset + at, volume);
    // The value goes into the table as it is, so a loop start of 0 does loop here, over the whole
    // sample; kNoLoop is what makes it play once. In a module file a start of 0 means no loop.
    SetBlockWord(kSampleLoopStartOffset + at, loopStart);
    SetBlockWord(kSampleEndOffset + at, endOffset);
  }
  void Cell(int row, int channel, uint16_t period, uint8_t sample, uint8_t effect = 0, uint8_t param = 0) {
    // Packs the cell as a module file does: the sample number is split, its high bit beside the
    // top of the period and its low nibble above the effect. Period 428 (0x1AC) with sample 1
    // gives the bytes 01 AC 10 00.
    uint8_t cell[4] = {static_cast<uint8_t>((sample & 0x10) | (period >> 8)), static_cast<uint8_t>(period),
                       static_cast<uint8_t>(((sample & 0x0F) << 4) | effect), param};
    pc::CopyToMemory(pc::FarPtr{static_cast<uint16_t>(row * 16 + channel * 4), Player.RowPointer.segment}, cell, 4);
  }
  // Starts the player with the port log running, and runs `interrupts` of it.
  void Play(int interrupts) {
    machine.bus().Record(&log);
    PlayerStart();
    Run(interrupts);
  }
  // Moves time on one timer period at a time until the log shows the wanted number of further
  // interrupts. It ends only while the timer runs and the log is recording, so Play has to come
  // first.
  void Run(int interrupts) {
    int start = served();
    while (served() < start + interrupts) machine.AdvanceTo(machine.now() + kTimerDivisor);
  }
  // The handler acknowledges an interrupt with one end-of-interrupt command, so counting those
  // writes counts the interrupts served. Clearing the log sets the count back to zero, which Run
  // allows for by counting from its own start.
  int served() const { return static_cast<int>(std::count_if(log.begin(), log.end(), [](const pc::PortAccess& a) {
    return a.write && a.port == pc::kPicCommandPort && a.value == pc::kPicEndOfInterrupt;
  })); }
  // Values written to `port`, in order.
  std::vector<uint8_t> Writes(uint16_t port) const {
    std::vector<uint8_t> v;
    for (const auto& a : log) {
      if (a.write && a.port == port) v.push_back(a.value);
    }
    return v;
  }

  pc::Machine machine;
  pc::MachineScope scope;
  std::vector<pc::PortAccess> log;
};

TEST_F(MixerTest, SilenceAndExtremesPerDevice) {
  struct Case {
    const char* what;
    std::vector<uint8_t> sampleByte;  // empty: no voice plays
    uint16_t speaker, dac, high, low;
  };
  // The mix is centred on 512. Four voices at -128 bring it to 0, four at +127 to 1020; a DAC gets
  // it divided by 4, hence 128, 0 and 255. The speaker counts equal the mix divided by 16, plus 3:
  // 512 gives 35, 0 gives 3 and 1020 gives 66.
  const Case cases[] = {{"all voices off", {}, 35, 128, 0x80, 0x00},
                        {"four voices at -128", {0x80}, 3, 0, 0x00, 0x00},
                        {"four voices at +127", {0x7F}, 66, 255, 0xFF, 0x00}};
  for (const Case& c : cases) {
    for (uint16_t device : {uint16_t{0}, kDacPort, kParallelDevice, kSoundBlasterDevice}) {
      ResetPlayerMemory();
      log.clear();
      Init(device);
      if (!c.sampleByte.empty()) {
        // Equal bytes looped from offset 0 keep the level constant, so the value does not depend
        // on which byte was fetched.
        Sample(1, std::vector<uint8_t>(64, c.sampleByte[0]), 0, 63);
        for (int ch = 0; ch < 4; ++ch) Cell(0, ch, 428, 1);
      }
      Play(3);
      // The third interrupt writes what the second mixed.
      if (device == 0) {
        EXPECT_EQ(Writes(pc::kPitChannel2Port).back(), c.speaker) << c.what;
      } else if (device == kDacPort) {
        EXPECT_EQ(Writes(kDacPort).back(), c.dac) << c.what;
      } else if (device == kParallelDevice) {
        auto data = Writes(kParallelBase + pc::kParallelDataOffset);
        ASSERT_GE(data.size(), 2u);
        EXPECT_EQ(data[data.size() - 2], c.low) << c.what;
        EXPECT_EQ(data.back(), c.high) << c.what;
      } else {
        auto dsp = Writes(pc::kDspWritePort);
        // The last two writes are one output: the direct output command, then the sample value.
        EXPECT_EQ(dsp[dsp.size() - 2], pc::kDspDirectOutput);
        EXPECT_EQ(dsp.back(), c.dac) << c.what << " (the Sound Blaster gets this interrupt's mix)";
      }
      PlayerShutdown();
    }
  }
}

TEST_F(MixerTest, OutputLagsTheMixByOneSampleExceptOnTheSoundBlaster) {
  Init(kDacPort);
  Sample(1, std::vector<uint8_t>(64, 0x7F), 0, 63);
  Cell(0, 0, 428, 1);
  Play(2);
  // First interrupt: silence written, then the row tick starts the voice;
  // second interrupt: the first mix (512, the voice only starts sounding
  // from the next sample), third would carry the voice.
  Run(1);
  auto dac = Writes(kDacPort);
  // Recording began in Play, after Init, so the log holds one DAC write for each of the three
  // interrupts.
  ASSERT_EQ(dac.size(), 3u);
  EXPECT_EQ(dac[0], 128);
  EXPECT_EQ(dac[1], 128);
  // 639 >> 2 is 159: the voice is heard in the third write, one interrupt after it was mixed.
  EXPECT_EQ(dac[2], (512 + 127) >> 2);
}

TEST_F(MixerTest, FirstFetchAfterANoteDependsOnTheStepFraction) {
  // Bytes equal to their offsets show which offset was mixed.
  std::vector<uint8_t> ramp(100);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i);
  struct Case {
    uint16_t period;
    int firstOffset;
  };
  // Period 428 steps by 0xB48D / 65536 (integer 0): the carry of 0xFFFF +
  // fraction makes the first byte offset 1. Period 214 steps 1 + 0x692B.
  for (Case c : {Case{428, 1}, Case{214, 2}}) {
    ResetPlayerMemory();
    log.clear();
    Init(kDacPort);
    Sample(1, ramp, 0, 99);
    Cell(0, 0, c.period, 1);
    Play(3);
    // The shift drops the two low bits, so 513 and 514 both give 128 here. The check that follows
    // reads the undivided mix of the third interrupt, where one offset is one unit: 514 for period
    // 428 and 515 for period 214.
    EXPECT_EQ(Writes(kDacPort)[2], (512 + c.firstOffset) >> 2) << c.period;
    // The next sample moves on by the step: offset 2 for both (0xB48C +
    // 0xB48D carries; 0x692A + 0x692B does not).
    EXPECT_EQ(Player.MixedValue, 512 + 2 + (c.period == 214 ? 1 : 0)) << c.period;
    PlayerShutdown();
  }
}

TEST_F(MixerTest, StepZeroHoldsOneByteAndALoopWrapsToItsStartExactly) {
  Init(kDacPort);
  std::vector<uint8_t> ramp(40);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i);
  Sample(1, ramp, 10, 20);  // loops over offsets 10..19
  Sample(2, {5, 6, 7}, kNoLoop, 2);
  Cell(0, 0, 214, 1);
  // One interrupt runs the row tick that starts channel 0. The next tick is 240 interrupts away,
  // so during the 30 below the sequencer does not touch what the test puts into channel 1 by hand.
  Play(1);
  // Channel 1 at step 0: its voice takes sample 2 with no pitch at all.
  MixerVoices[1].enabled = true;
  MixerVoices[1].volume = 64;
  MixerVoices[1].endOffset = 100;
  // The 4 is the table offset of sample 2. Nothing ever gave channel 1 a period, so its step is
  // still the 0 of the cleared PlayerBlock.
  SetChannelWord(1, kSamplePositionSegment, BlockWord(kSampleDataSegmentOffset + 4));
  SetChannelWord(1, kSamplePositionOffset, 1);
  SetChannelWord(1, kFractionAccumulator, 0);
  std::vector<uint16_t> positions;
  // Thirty samples at 1.41 bytes move about 42 bytes, well past the loop end at 20, so the voice
  // wraps several times.
  for (int i = 0; i < 30; ++i) {
    Run(1);
    positions.push_back(ChannelWord(0, kSamplePositionOffset));
    EXPECT_EQ(ChannelWord(1, kSamplePositionOffset), 1) << "step 0 never moves";
  }
  // Channel 0 moves 1.41 bytes a sample; on reaching 20 or more it mixes the
  // byte there and goes on from 10 exactly.
  for (size_t i = 1; i < positions.size(); ++i) {
    EXPECT_TRUE(positions[i] < 20) << i;
    // A position that moves back must be the loop start itself: the distance by which the step
    // overshot the end is dropped, not carried into the loop.
    if (positions[i] < positions[i - 1]) {
      EXPECT_EQ(positions[i], 10);
    }
  }
  EXPECT_NE(std::find(positions.begin(), positions.end(), 10), positions.end());
}

TEST_F(MixerTest, EndedVoiceStaysSilentEvenWhenGivenAVolume) {
  Init(kDacPort);
  Sample(1, {0x40, 0x40, 0x40, 0x40}, kNoLoop, 3);
  Cell(0, 0, 214, 1);
  // At 1.41 bytes a sample the four bytes are used up after a few interrupts, so six are enough to
  // reach the end.
  Play(6);
  EXPECT_EQ(MixerVoices[0].volume, 0);
  EXPECT_EQ(Player.MixedValue, 512);
  MixerVoices[0].volume = 40;  // as a volume effect would
  // The voice is still at the end of its data, so mixing it again takes the new volume back to 0.
  Run(3);
  EXPECT_EQ(MixerVoices[0].volume, 0);
  EXPECT_EQ(Player.MixedValue, 512);
  EXPECT_TRUE(MixerVoices[0].enabled) << "only a reset clears enabled";
}

TEST_F(MixerTest, TicksComeOnTheFirstSampleThenEvery240Or241AsForetold) {
  Init(kDacPort);
  EXPECT_EQ(Player.TimerDivisor, kTimerDivisor);
  EXPECT_EQ(TickIncrement, 0) << "no ticks until the start";
  EXPECT_EQ(InterruptsBeforeNextTick(), UINT64_MAX);
  Play(1);
  // Ticks come from the carry of a 16-bit sum that grows by 272 per interrupt. 65536 / 272 is
  // about 240.9, which gives gaps of 240 and 241.
  EXPECT_EQ(TickIncrement, 272);
  EXPECT_EQ(Player.TickCounter, 0) << "the first interrupt already read row 0";
  std::vector<int> gaps;
  int since = 0;
  uint64_t foretold = InterruptsBeforeNextTick();
  uint8_t last = Player.TickCounter;
  uint8_t lastRow = Player.RowCounter;
  for (int i = 0; i < 3000; ++i) {
    Run(1);
    ++since;
    // Both counters are watched, so a tick is noticed whether it advances the tick within the row
    // or moves to another row.
    if (Player.TickCounter != last || Player.RowCounter != lastRow) {
      // The forecast counts the interrupts that pass before the tick, so the tick itself is one
      // later.
      EXPECT_EQ(static_cast<uint64_t>(since), foretold + 1) << "the tick came where it was foretold";
      foretold = InterruptsBeforeNextTick();
      gaps.push_back(since);
      since = 0;
      last = Player.TickCounter;
      lastRow = Player.RowCounter;
    }
  }
  // 3000 interrupts hold about 12 ticks. Without this check an empty list would pass the loop
  // below.
  ASSERT_GT(gaps.size(), 10u);
  for (int g : gaps) EXPECT_TRUE(g == 240 || g == 241) << g;
}

TEST_F(MixerTest, SetUpStartAndStopWriteTheirPortsInOrder) {
  machine.bus().Record(&log);
  pc::FarPtr biosTimer = pc::DosGetVector(pc::kTimerVector);
  ASSERT_EQ(PlayerInit(kMixingRate, kPcSpeakerDevice), 0);
  using W = std::pair<uint16_t, uint8_t>;
  std::vector<W> writes;
  for (const auto& a : log) {
    if (a.write) writes.push_back({a.port, a.value});
  }
  uint8_t port61 = static_cast<uint8_t>(pc::In8(pc::kSystemControlPort) & pc::kSystemControlStoredBits);
  constexpr uint8_t kOneShotWord = pc::PitControlWord(2, pc::PitAccess::kLowThenHigh, pc::PitMode::kInterruptOnTerminalCount);
  constexpr uint8_t kOneShotLow = pc::PitControlWord(2, pc::PitAccess::kLowByte, pc::PitMode::kInterruptOnTerminalCount);
  // The timer channel is first loaded with a full 16-bit count, 0x00B0, and then switched to
  // low-byte access. From then on a single port write per sample sets the pulse length. The
  // interrupt mask is written back last, when the device is ready.
  std::vector<W> speakerSetUp = {{pc::kPitControlPort, kOneShotWord}, {pc::kPitChannel2Port, 0xB0},
                                 {pc::kPitChannel2Port, 0x00},        {pc::kPitControlPort, kOneShotLow},
                                 {pc::kSystemControlPort, port61},    {pc::kPicMaskPort, pc::kPicBootMask}};
  EXPECT_EQ(writes, speakerSetUp);
  EXPECT_EQ(Player.SavedTimerVector, biosTimer);
  EXPECT_EQ(Player.PlayerFlags, kFlagInitialised);

  log.clear();
  PlayerStart();
  std::vector<W> start;
  for (const auto& a : log) {
    // Writes to channel 2 and to the interrupt controller's command port come from the handler,
    // which may already run before PlayerStart returns; they are left out so that they cannot mix
    // with the start sequence.
    if (a.write && a.port != pc::kPitChannel2Port && a.port != pc::kPicCommandPort) start.push_back({a.port, a.value});
  }
  ASSERT_GE(start.size(), 3u);
  constexpr uint8_t kSquareWave = pc::PitControlWord(0, pc::PitAccess::kLowThenHigh, pc::PitMode::kSquareWave);
  EXPECT_EQ(std::vector<W>(start.begin(), start.begin() + 3),
            (std::vector<W>{{pc::kPitControlPort, kSquareWave}, {pc::kPitChannel0Port, kTimerDivisor}, {pc::kPitChannel0Port, 0}}));
  EXPECT_EQ(pc::DosGetVector(pc::kTimerVector), (pc::FarPtr{Player.HandlerEntry, pc::kProgramCodeSegment}));
  EXPECT_EQ(Player.PlayerFlags, kFlagInitialised | kFlagTimerRunning);

  // The second round shows that stopping an already stopped player writes the same four values and
  // leaves the system's timer vector in place.
  for (int twice = 0; twice < 2; ++twice) {
    log.clear();
    PlayerStop();
    std::vector<W> stop;
    for (const auto& a : log) {
      if (a.write) stop.push_back({a.port, a.value});
    }
    ASSERT_EQ(stop.size(), 4u);
    EXPECT_EQ(std::vector<W>(stop.begin(), stop.begin() + 3),
              (std::vector<W>{{pc::kPitControlPort, kSquareWave}, {pc::kPitChannel0Port, 0xFF}, {pc::kPitChannel0Port, 0xFF}}));
    EXPECT_EQ(stop[3].first, pc::kSystemControlPort);
    EXPECT_EQ(stop[3].second & (pc::kTimer2GateBit | pc::kSpeakerDataBit), 0) << "gate and speaker data off";
    EXPECT_EQ(pc::DosGetVector(pc::kTimerVector), biosTimer);
    EXPECT_EQ(machine.pit().channel(0).reload, kStoppedDivisor);
    EXPECT_EQ(Player.PlayerFlags, kFlagInitialised | kFlagTimerRunning) << "stop leaves the flags";
  }
}

TEST_F(MixerTest, SoundBlasterSetUpAndStop) {
  machine.bus().Record(&log);
  ASSERT_EQ(PlayerInit(kMixingRate, kSoundBlasterDevice), 0);
  auto reset = Writes(pc::kDspResetPort);
  EXPECT_EQ(reset, (std::vector<uint8_t>{pc::kDspResetLineBit, 0}));
  EXPECT_EQ(Writes(pc::kDspWritePort), (std::vector<uint8_t>{pc::kDspSpeakerOn}));
  pc::Ticks pulse = 0;
  for (size_t i = 0, seen = 0; i < log.size(); ++i) {
    if (log[i].write && log[i].port == pc::kDspResetPort) {
      // The first reset write stores its time; the second replaces it with the time between the
      // two, the length of the pulse.
      pulse = seen++ == 0 ? log[i].time : log[i].time - pulse;
    }
  }
  EXPECT_GE(pulse, pc::TicksFromMicroseconds(3)) << "the reset pulse lasts at least 3 us";
  PlayerStart();
  Run(2);
  // Clearing the log removes the samples sent so far. The exact comparison below then also shows
  // that no further sample goes out during the stop.
  log.clear();
  PlayerStop();
  EXPECT_EQ(Writes(pc::kDspWritePort), (std::vector<uint8_t>{pc::kDspSpeakerOff}));
}

TEST_F(MixerTest, PlayerCallsBeforeInitDoNothingAndRefusedMemoryReturnsOne) {
  machine.bus().Record(&log);
  PlayerStart();
  PlayerStop();
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(pc::InterruptsEnabled());

  pc::MachineConfig small;
  // 8 KiB holds the padded header block of 1100 bytes but not PlayerBlock, so PlayerInit fails
  // halfway, with interrupts off and the mask changed, and has to put both back.
  small.heapBytes = 8 * 1024;
  pc::Machine tiny(small);
  pc::MachineScope inner(tiny);
  ResetPlayerMemory();
  EXPECT_EQ(PlayerInit(kMixingRate, kSoundBlasterDevice), 1);
  EXPECT_EQ(Player.PlayerFlags, 0);
  EXPECT_EQ(MemoryPools[kModulePool].blockCount, 1) << "the header block stays until pool 2 is freed";
  EXPECT_EQ(tiny.pic().mask(), pc::kPicBootMask) << "the mask is written back";
  EXPECT_TRUE(pc::InterruptsEnabled());
}

}  // namespace
}  // namespace player
