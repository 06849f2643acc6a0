// ToggleModuleScramble on files the tests write: its own inverse, the bytes
// it leaves alone, the error stops, and a fault at every file call leaving
// the module wholly in one form.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/temp_folder.h"
#include "platform/machine.h"
#include "player/loader/scramble.h"

namespace player {
namespace {

// Runs the toggle against a real file: each test gets its own temporary folder, which is also the
// directory of an emulated PC. Tests write the module through host streams, call the toggle inside
// the emulation, then read the file back and compare it with bytes worked out here. An error stop
// arrives as an exception and is turned into a status, so a test can go on to inspect the file,
// the error text and the open handles.
struct ScrambleTest : ::testing::Test {
  ScrambleTest() : dir(MakeDir()), machine(Config(dir), &hooks), scope(machine) {}
  ~ScrambleTest() override { std::filesystem::remove_all(dir); }
  static std::filesystem::path MakeDir() { return testing_support::MakeTempFolder("scramble"); }
  static pc::MachineConfig Config(const std::filesystem::path& d) {
    pc::MachineConfig c;
    c.directory = d;
    return c;
  }
  void Write(const std::vector<uint8_t>& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a toggle opens the file.
    std::ofstream(dir / "mod", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> Read() {
    std::ifstream in(dir / "mod", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // The error stop's status, or -1 when the toggle returned.
  int Toggle() {
    try {
      ToggleModuleScramble();
    } catch (const pc::ProgramExit& e) {
      return e.status;
    }
    return -1;
  }
  static std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> b(n);
    // 7 is odd, so the values 3, 10, 17... repeat only after 256 bytes, and neighbouring bytes
    // always differ.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
  }
  struct Quiet : pc::HostHooks {
    // Text accumulates over stops, so a test expecting a second message must clear it first.
    void OnStandardError(std::string_view text) override { err += text; }
    std::string err;
  } hooks;
  // Members are built in declaration order: hooks and dir must precede machine, whose constructor
  // takes both, and scope must follow it.
  std::filesystem::path dir;
  pc::Machine machine;
  pc::MachineScope scope;
};

TEST_F(ScrambleTest, TwiceIsTheIdentityAndOnlyBytes1To6400Change) {
  std::vector<uint8_t> plain = Pattern(10000);
  Write(plain);
  ASSERT_EQ(Toggle(), -1);
  std::vector<uint8_t> stored = Read();
  ASSERT_EQ(stored.size(), plain.size());
  EXPECT_EQ(stored[0], plain[0]);
  for (size_t i = 6401; i < plain.size(); ++i) ASSERT_EQ(stored[i], plain[i]) << i;
  // The mask is the offset's low byte: 255 at offset 255, 0 at 256, 1 at 257.
  for (size_t i = 1; i <= 3200; ++i) ASSERT_EQ(stored[i], plain[i] ^ (i & 0xFF)) << i;
  for (size_t i = 3201; i <= 6400; ++i) ASSERT_EQ(stored[i], plain[i] ^ kScrambleKey) << i;
  ASSERT_EQ(Toggle(), -1);
  EXPECT_EQ(Read(), plain);
  EXPECT_FALSE(std::filesystem::exists(dir / "MOD.$$$"));
  EXPECT_EQ(machine.dos().openHandles(), 0);
}

TEST_F(ScrambleTest, WorkedBytesAndTheSmallestFile) {
  // Offsets run from 0 to 6400, just enough for the last changed byte. Zero bytes make the stored
  // file show the mask itself.
  std::vector<uint8_t> plain(6401, 0);
  plain[256] = 0x4D;
  Write(plain);
  ASSERT_EQ(Toggle(), -1);
  std::vector<uint8_t> stored = Read();
  EXPECT_EQ(stored[1], 0x01);
  EXPECT_EQ(stored[2], 0x02);
  EXPECT_EQ(stored[256], 0x4D) << "offset 256 is XORed with 0";
  // 3200 = 12 * 256 + 128.
  EXPECT_EQ(stored[3200], 128);
}

TEST_F(ScrambleTest, ShortOrMissingFileStopsAndChangesNothing) {
  // Nothing has been written yet, so the module does not exist.
  EXPECT_EQ(Toggle(), 2);
  EXPECT_EQ(hooks.err.rfind("Runtime error 2 at ", 0), 0u);
  // One byte too few: offset 6400 is missing.
  std::vector<uint8_t> short6400 = Pattern(6400);
  Write(short6400);
  hooks.err.clear();
  EXPECT_EQ(Toggle(), 100);
  EXPECT_EQ(hooks.err.rfind("Runtime error 100 at ", 0), 0u);
  EXPECT_EQ(Read(), short6400);
}

TEST_F(ScrambleTest, FaultAtAnyFileCallLeavesTheModuleInOneForm) {
  std::vector<uint8_t> plain = Pattern(12000);
  std::vector<uint8_t> stored = plain;
  ScrambleBytes(stored.data(), static_cast<uint32_t>(stored.size()));
  Write(plain);
  // A run without faults counts the file calls, which bounds the loop below.
  uint64_t before = machine.dos().calls();
  ASSERT_EQ(Toggle(), -1);
  uint64_t calls = machine.dos().calls() - before;
  ASSERT_EQ(Read(), stored);
  ASSERT_GT(calls, 8u);
  int stops = 0;
  for (auto kind : {pc::DosFault::Kind::kError, pc::DosFault::Kind::kShort, pc::DosFault::Kind::kDiskFull}) {
    for (uint64_t n = 1; n <= calls; ++n) {
      // Each toggle that returns flips the form, so a round may start from either one.
      std::vector<uint8_t> was = Read();
      // The fault is placed by absolute call number: with 20 calls made, n = 3 hits call 23, the
      // third of this toggle.
      machine.dos().InjectFault({machine.dos().calls() + n, kind});
      int status = Toggle();
      // Replaces the fault, so one the toggle never reached cannot strike a later round.
      machine.dos().InjectFault({});
      std::vector<uint8_t> now = Read();
      ASSERT_TRUE(now == plain || now == stored) << "fault at call " << n;
      if (status != -1) {
        ++stops;
        EXPECT_EQ(now, was) << "a stopped toggle changes nothing, call " << n;
        EXPECT_TRUE(status == 2 || status == 5 || status == 29 || status == 30 || status == 25 || status == 100 ||
                    status == 101)
            << status;
      } else {
        EXPECT_NE(now, was) << "a toggle that returned did its work, call " << n;
      }
      EXPECT_FALSE(std::filesystem::exists(dir / "MOD.$$$")) << n;
      EXPECT_EQ(machine.dos().openHandles(), 0) << n;
    }
  }
  // Without a single stop, the checks for stopped toggles would never have run.
  EXPECT_GT(stops, 0);
}

}  // namespace
}  // namespace player
