// LoadModule on module files the tests write: layouts, counts, the forward
// pass, sample records, failures, and the limits of what this player loads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/temp_folder.h"
#include "platform/machine.h"
#include "player/loader/loader.h"
#include "player/memory/player_memory.h"
#include "player/mixer/mixer.h"
#include "tests/player/module_builder.h"

namespace player {
namespace {

using testing_support::BuildModule;
using testing_support::ModuleRecipe;
using testing_support::SampleRecipe;

// Builds one sample record. Length, loop start and loop length are in 16-bit words, as the file
// stores them, so the byte values the tests expect are twice these: 200 words become 400 bytes,
// the last at offset 399.
SampleRecipe S(uint16_t words, uint8_t volume, uint16_t loopStart = 0, uint16_t loopLength = 0, uint8_t fill = 0,
             std::vector<uint8_t> data = {}) {
  SampleRecipe s;
  s.lengthWords = words;
  s.volume = volume;
  s.loopStartWords = loopStart;
  s.loopLengthWords = loopLength;
  s.fill = fill;
  s.data = std::move(data);
  return s;
}

// Gives each test its own folder, machine and cleared player memory. The order of the members
// matters: the machine's configuration takes the folder, and the scope takes the machine, so `dir`
// has to be declared first and `scope` last. The heap size is a constructor argument so that a
// derived fixture can run the same helpers on a smaller heap.
struct LoaderTest : ::testing::Test {
  explicit LoaderTest(uint32_t heapBytes = 480 * 1024) : dir(MakeDir()), machine(Config(dir, heapBytes)), scope(machine) {
    ResetPlayerMemory();
  }
  ~LoaderTest() override { std::filesystem::remove_all(dir); }
  static std::filesystem::path MakeDir() { return testing_support::MakeTempFolder("loader"); }
  static pc::MachineConfig Config(const std::filesystem::path& d, uint32_t heapBytes) {
    pc::MachineConfig c;
    c.directory = d;
    c.heapBytes = heapBytes;
    return c;
  }
  void Write(const std::vector<uint8_t>& bytes, const char* name = "mod") {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
  }
  uint8_t Load() {
    // The name is a length-prefixed string: the 3 counts the characters after it. It spells the
    // default name that Write gives its file, so the two have to change together.
    uint8_t name[65] = {3, 'm', 'o', 'd'};
    return LoadModule(name);
  }
  // The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
  // After a failed PlayerInit the load therefore still runs, and the caller sees its result.
  uint8_t InitAndLoad(const ModuleRecipe& song) {
    Write(BuildModule(song));
    EXPECT_EQ(PlayerInit(kMixingRate, 0x0378), 0);
    return Load();
  }
  // The sample table is stored by column, one word per entry, so entry k lies 2 * k bytes into its
  // column. Entries count from 1 for the song's samples: `song.samples[0]` becomes entry 1.
  uint16_t Sample(int k, uint16_t column) { return BlockWord(static_cast<uint16_t>(column + 2 * k)); }
  uint8_t SampleByte(int k, uint16_t offset) {
    return pc::PeekByte(pc::FarPtr{offset, Sample(k, kSampleDataSegmentOffset)});
  }

  std::filesystem::path dir;
  pc::Machine machine;
  pc::MachineScope scope;
};

TEST_F(LoaderTest, SignatureDecidesTheLayout) {
  struct Case {
    bool layout31;
    const char* signature;
    uint8_t samples;
  };
  for (Case c : {Case{true, "M.K.", 31}, Case{true, "K.M.", 31}, Case{true, "FLT4", 15}, Case{false, "", 15}}) {
    ResetPlayerMemory();
    ModuleRecipe song;
    song.layout31 = c.layout31;
    song.signature = c.signature;
    song.samples[0] = S(4, 64);
    std::vector<uint8_t> bytes = BuildModule(song);
    if (!c.layout31) {
      // Bytes 1080..1083 of a 15-sample file lie in its first pattern.
      ASSERT_GE(bytes.size(), 1084u);
    }
    Write(bytes);
    ASSERT_EQ(PlayerInit(kMixingRate, 0x0378), 0);
    ASSERT_EQ(Load(), kLoadOk) << c.signature;
    EXPECT_EQ(Player.SampleCount, c.samples) << c.signature;
    // The old layout has its patterns at offset 600, which in this 31-sample file is still inside
    // the header, so the pattern bytes checked below would not be found there.
    if (c.layout31 && c.samples == 15) continue;  // an unknown signature: read as the old layout
    // Pattern 0 (bytes of value 1) was read from the layout's pattern offset.
    EXPECT_EQ(pc::PeekByte(pc::FarPtr{0, Player.RowPointer.segment}), 1) << c.signature;
    EXPECT_EQ(pc::PeekByte(pc::FarPtr{1023, Player.RowPointer.segment}), 1) << c.signature;
    PlayerShutdown();
  }
}

TEST_F(LoaderTest, PatternCountsAndTheSampleDataAfterEveryStoredPattern) {
  ModuleRecipe song;
  song.songLength = 3;
  // The song plays the first three orders, 0, 2 and 1, so three patterns are loaded. The 5 after
  // them is never played but still counts for the file: six patterns are stored, and the sample
  // data begins behind all six.
  song.orders = {0, 2, 1, 5, 0};
  song.samples[0] = S(2, 64, 0, 0, 0, {0x11, 0x22, 0x33, 0x44});
  ASSERT_EQ(InitAndLoad(song), kLoadOk);
  EXPECT_EQ(Player.SongLength, 3);
  EXPECT_EQ(Player.FilePatternCount, 6);
  EXPECT_EQ(Player.LoadedPatternCount, 3);
  EXPECT_EQ(Player.SampleDataOffset, 0xFFFF) << "a sample was read";
  // Patterns 0..2 in their block; the sample from 1084 + 6 x 1024 = 7228.
  EXPECT_EQ(pc::PeekByte(pc::FarPtr{2 * 1024 + 5, Player.RowPointer.segment}), 3);
  EXPECT_EQ(SampleByte(1, 0), 0x11);
  EXPECT_EQ(SampleByte(1, 3), 0x44);
  EXPECT_EQ(SampleByte(1, 4), 0) << "spare bytes after the data are zero";
  EXPECT_EQ(BlockByte(kOrderListOffset + 3), 5);
}

TEST_F(LoaderTest, SampleRecordsBecomeTableEntries) {
  ModuleRecipe song;
  song.samples[0] = S(200, 40, 0, 100);  // loop start 0: no loop
  // Start 10 and length 1 in words are bytes 20 and 21. For a looped sample the end offset is
  // start plus length, 22, one past the last byte of the loop; without a loop it is the last byte
  // itself, as in the 399 of sample 1.
  song.samples[1] = S(200, 64, 10, 1);   // loops over 2 bytes
  song.samples[2] = S(500, 0, 0, 0, 0x55);  // volume 0: empty, data passed over
  song.samples[3] = S(0, 64);               // length 0: empty, no data
  song.samples[4] = S(8, 64, 0, 0, 0x66);
  song.samples[5] = S(8, 99, 0, 0, 0x77);   // a volume above 64 is kept
  ASSERT_EQ(InitAndLoad(song), kLoadOk);
  EXPECT_EQ(Sample(1, kSampleLoopStartOffset), kNoLoop);
  EXPECT_EQ(Sample(1, kSampleEndOffset), 399);
  EXPECT_EQ(Sample(1, kSampleVolumeOffset), 40);
  EXPECT_EQ(Sample(2, kSampleLoopStartOffset), 20);
  EXPECT_EQ(Sample(2, kSampleEndOffset), 22);
  for (int empty : {3, 4}) {
    EXPECT_EQ(Sample(empty, kSampleDataSegmentOffset), kSilentSampleSegment) << empty;
    EXPECT_EQ(Sample(empty, kSampleVolumeOffset), 0) << empty;
    EXPECT_EQ(Sample(empty, kSampleLoopStartOffset), kNoLoop) << empty;
    EXPECT_EQ(Sample(empty, kSampleEndOffset), 0) << empty;
  }
  // Sample 3 has 1000 bytes in the file although its entry is empty. They must be skipped, or
  // sample 5 would begin with 0x55.
  EXPECT_EQ(SampleByte(5, 0), 0x66) << "sample 5 read 1000 bytes past the empty slot's start";
  EXPECT_EQ(SampleByte(6, 0), 0x77);
  EXPECT_EQ(Sample(6, kSampleVolumeOffset), 99);
  EXPECT_EQ(Sample(0, kSampleEndOffset), 0);
  // The 2 are the header block and the pattern block; the 4 are samples 1, 2, 5 and 6. The empty
  // samples 3 and 4 share the silent segment and take no block.
  EXPECT_EQ(MemoryPools[kModulePool].blockCount, 2 + 4);
}

TEST_F(LoaderTest, FullModuleFillsPoolTwoWith33Blocks) {
  ModuleRecipe song;
  for (auto& s : song.samples) s = S(16, 64);
  ASSERT_EQ(InitAndLoad(song), kLoadOk);
  // Header, patterns and 31 samples give 33 blocks, which still fit the pool's slots.
  EXPECT_EQ(MemoryPools[kModulePool].blockCount, 33);
  EXPECT_EQ(MemoryPools[kBlockPool].blockCount, 1);
  EXPECT_EQ(machine.dos().openHandles(), 0);
  // Bit 0 of the interrupt controller's mask is the timer line, and a set bit blocks it. A load
  // that left it set would stop the timer interrupt that drives the player.
  EXPECT_EQ(machine.pic().mask() & 1, 0) << "the timer line is open again";
  EXPECT_TRUE(pc::InterruptsEnabled());
}

TEST_F(LoaderTest, FifteenSampleFileWritesOnlyItsEntries) {
  ModuleRecipe song;
  song.layout31 = false;
  for (auto& s : song.samples) s = S(4, 64);
  ASSERT_EQ(InitAndLoad(song), kLoadOk);
  EXPECT_NE(Sample(15, kSampleDataSegmentOffset), kSilentSampleSegment);
  // A 15-sample header has no records for entries 16 to 31, so they must still point at the silent
  // segment.
  for (int k = 16; k < 32; ++k) EXPECT_EQ(Sample(k, kSampleDataSegmentOffset), kSilentSampleSegment) << k;
}

TEST_F(LoaderTest, FailuresEmptyPoolTwoAndCloseTheFile) {
  // Missing file: result 1, nothing left open.
  ASSERT_EQ(PlayerInit(kMixingRate, 0x0378), 0);
  EXPECT_EQ(Load(), kLoadOpenFailed);
  // PlayerInit has already put the header block into this pool, so a failed load leaves less than
  // it found: the pool is emptied, not set back to its state before the call.
  EXPECT_EQ(MemoryPools[kModulePool].blockCount, 0) << "the header block goes too";
  EXPECT_EQ(machine.dos().openHandles(), 0);
  EXPECT_TRUE(pc::InterruptsEnabled());
  EXPECT_EQ(machine.pic().mask() & 1, 0);
}

// ReadFileBlock's one word: a segment, or kLoadNoMemory or kLoadReadFailed,
// which no segment can be.
TEST_F(LoaderTest, ReadFileBlockAnswersASegmentOrAnErrorCode) {
  // The value 1 is what LoadModule returns for a missing file, yet here it is no error:
  // ReadFileBlock has just two codes of its own, and the other values are taken as segments.
  for (uint16_t v : std::initializer_list<uint16_t>{0, 1, 4, 5, 0x1000, 0xFFFF}) EXPECT_FALSE(IsReadFileBlockError(v)) << v;
  for (uint16_t v : {kLoadNoMemory, kLoadReadFailed}) EXPECT_TRUE(IsReadFileBlockError(v)) << v;

  ASSERT_EQ(PlayerInit(kMixingRate, 0x0378), 0);
  // The value of each byte is its offset plus one, so the bytes read back show which file position
  // they came from.
  Write({1, 2, 3, 4, 5, 6, 7, 8}, "data");
  pc::DosResult open = pc::DosOpen("data", 0);
  ASSERT_TRUE(open.ok);
  // ReadFileBlock takes its file from this field, not from an argument. LoadModule is not involved
  // here, so the test sets the handle and closes it itself.
  Player.FileHandle = open.value;

  // Four bytes from offset 2 into a new block of 16, the rest zero.
  uint16_t segment = ReadFileBlock(2, 4, kNewBlock, 16);
  ASSERT_FALSE(IsReadFileBlockError(segment));
  EXPECT_GT(segment, kLoadReadFailed);
  const uint8_t expected[16] = {3, 4, 5, 6};
  for (uint16_t i = 0; i < 16; ++i) EXPECT_EQ(pc::PeekByte(pc::FarPtr{i, segment}), expected[i]) << i;

  // The file ends short of the read at its position: no error, zeros after.
  uint16_t tail = ReadFileBlock(kCurrentPosition, 8, kNewBlock);
  // The first read took offsets 2 to 5 and left the position at 6. Of the eight bytes asked for,
  // the file has two, 7 and 8.
  ASSERT_FALSE(IsReadFileBlockError(tail));
  const uint8_t rest[8] = {7, 8};
  for (uint16_t i = 0; i < 8; ++i) EXPECT_EQ(pc::PeekByte(pc::FarPtr{i, tail}), rest[i]) << i;

  // A block the pool cannot give, and a read that DOS fails.
  EXPECT_EQ(ReadFileBlock(0, 0xFFF0, kNewBlock), kLoadNoMemory);
  // The fault is aimed by number at the very next DOS call. Another DOS call placed between this
  // line and the read would use it up.
  machine.dos().InjectFault({machine.dos().calls() + 1, pc::DosFault::Kind::kError});
  EXPECT_EQ(ReadFileBlock(kCurrentPosition, 4, segment), kLoadReadFailed);
  pc::DosClose(Player.FileHandle);
}

// The 40960 bytes are chosen so that PlayerInit still succeeds: PlayerBlock takes 21776 of them
// with its padding. The refusal then comes during the load, when the sample asks for its block.
struct SmallHeapLoaderTest : LoaderTest {
  SmallHeapLoaderTest() : LoaderTest(40 * 1024) {}
};

TEST_F(SmallHeapLoaderTest, RefusedBlockIsResultTwo) {
  ModuleRecipe song;
  song.songLength = 2;
  song.orders = {0, 1};
  song.samples[0] = S(8000, 64);  // 16000 bytes: more than is left after the patterns
  ASSERT_EQ(InitAndLoad(song), kLoadNoMemory);
  EXPECT_EQ(MemoryPools[kModulePool].blockCount, 0);
  EXPECT_EQ(machine.dos().openHandles(), 0);
  EXPECT_EQ(machine.pic().mask() & 1, 0);
}

TEST_F(LoaderTest, BeforePlayerInitNothingIsTouched) {
  // The file is there and complete, so the result below comes from the missing PlayerInit and not
  // from a failed open.
  Write(BuildModule(ModuleRecipe{}));
  std::vector<pc::PortAccess> log;
  machine.bus().Record(&log);
  uint64_t calls = machine.dos().calls();
  EXPECT_EQ(Load(), kLoadNotInitialised);
  EXPECT_TRUE(log.empty()) << "the interrupt controller is not touched";
  EXPECT_EQ(machine.dos().calls(), calls) << "no file is opened";
  EXPECT_TRUE(pc::InterruptsEnabled());
}

TEST_F(LoaderTest, LimitsGetDefinedResults) {
  struct Case {
    const char* what;
    ModuleRecipe song;
    uint8_t result;
  };
  ModuleRecipe songZero;
  songZero.songLength = 0;
  ModuleRecipe songLong;
  songLong.songLength = 200;
  // A length of 200 is cut to the 128 entries of the order list. The highest pattern among them is
  // 1, so two patterns are loaded.
  songLong.orders = std::vector<uint8_t>(128, 1);
  songLong.orders[0] = 0;
  ModuleRecipe tooManyPlayed;
  tooManyPlayed.songLength = 2;
  // Playing pattern 63 needs patterns 0 to 63, which is 64 x 1024 = 65536 bytes, one more than a
  // 16-bit size can express.
  tooManyPlayed.orders = {0, 63};
  ModuleRecipe manyStored;  // 100 stored patterns, 2 played: sample data past 64 KiB
  manyStored.songLength = 2;
  // The 99 lies behind the two played orders, so patterns 0 and 1 are loaded, but the sample data
  // starts at 1084 + 100 x 1024 = 103484. A 16-bit file offset would wrap and read pattern bytes
  // instead of 0x5A.
  manyStored.orders = {0, 1, 0, 0, 99};
  manyStored.samples[0] = S(4, 64, 0, 0, 0x5A);
  ModuleRecipe longSample;
  longSample.samples[0] = S(40000, 64, 30000, 9000, 0x11);  // 80000 bytes, loop past what is kept
  longSample.samples[1] = S(4, 64, 0, 0, 0x22);
  ModuleRecipe loopOutside;
  loopOutside.samples[0] = S(10, 64, 50, 4);  // loop starts past the data
  // Start 5 words is byte 10, inside the 20 bytes of data, so the loop is kept and its end is cut
  // from 110 to 20. The loop of sample 1 starts at byte 100 and is dropped altogether.
  loopOutside.samples[1] = S(10, 64, 5, 50);  // loop ends past the data
  loopOutside.samples[2] = S(10, 64, 5, 0);   // a loop of no length
  std::vector<Case> cases = {{"song length 0", songZero, kLoadOk},        {"song length 200", songLong, kLoadOk},
                             {"pattern 63 played", tooManyPlayed, kLoadReadFailed},
                             {"100 stored patterns", manyStored, kLoadOk}, {"80000-byte sample", longSample, kLoadOk},
                             {"loops outside the data", loopOutside, kLoadOk}};
  for (const Case& c : cases) {
    ResetPlayerMemory();
    ASSERT_EQ(InitAndLoad(c.song), c.result) << c.what;
    std::string what = c.what;
    if (what == "song length 0") {
      EXPECT_EQ(Player.SongLength, 1);
    }
    if (what == "song length 200") {
      EXPECT_EQ(Player.SongLength, 128);
      EXPECT_EQ(Player.LoadedPatternCount, 2);
    }
    if (what == "pattern 63 played") {
      EXPECT_EQ(MemoryPools[kModulePool].blockCount, 0);
    }
    if (what == "100 stored patterns") {
      EXPECT_EQ(SampleByte(1, 0), 0x5A);
    }
    if (what == "80000-byte sample") {
      EXPECT_EQ(Sample(1, kSampleEndOffset), kMaxSampleBytes) << "the loop ends with the data kept";
      EXPECT_EQ(Sample(1, kSampleLoopStartOffset), 60000);
      EXPECT_EQ(SampleByte(2, 0), 0x22) << "the next sample comes from its own place";
    }
    if (what == "loops outside the data") {
      EXPECT_EQ(Sample(1, kSampleLoopStartOffset), kNoLoop);
      EXPECT_EQ(Sample(1, kSampleEndOffset), 19);
      EXPECT_EQ(Sample(2, kSampleLoopStartOffset), 10);
      EXPECT_EQ(Sample(2, kSampleEndOffset), 20);
      EXPECT_EQ(Sample(3, kSampleLoopStartOffset), kNoLoop);
    }
    PlayerShutdown();
  }
}

TEST_F(LoaderTest, ShortFileFillsWhatItHas) {
  ModuleRecipe song;
  song.samples[0] = S(100, 64, 0, 0, 0x33);
  std::vector<uint8_t> bytes = BuildModule(song);
  // The sample is the last thing in the file, so the cut touches nothing else: 50 of its 200 bytes
  // remain, offsets 0 to 49.
  bytes.resize(bytes.size() - 150);  // the sample's last 150 bytes are missing
  Write(bytes);
  ASSERT_EQ(PlayerInit(kMixingRate, 0x0378), 0);
  ASSERT_EQ(Load(), kLoadOk);
  EXPECT_EQ(SampleByte(1, 49), 0x33);
  EXPECT_EQ(SampleByte(1, 50), 0) << "what the file lacks stays zero";
}

}  // namespace
}  // namespace player
