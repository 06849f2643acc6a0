// DOS files in the current directory and the run time's typed files with
// their I/O check and error stop.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <regex>

#include "tests/temp_folder.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {
namespace {

class CapturingHooks : public HostHooks {
 public:
  void OnStandardError(std::string_view text) override { err += text; }
  std::string err;
};

struct FilesTest : ::testing::Test {
  FilesTest() : dir(MakeDir()), machine(Config(dir), &hooks), scope(machine) {}
  ~FilesTest() override { std::filesystem::remove_all(dir); }
  static std::filesystem::path MakeDir() { return testing_support::MakeTempFolder("pc-files"); }
  static MachineConfig Config(const std::filesystem::path& d) {
    MachineConfig c;
    c.directory = d;
    return c;
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Runs `body` and returns the error stop's status, or -1 if it returned.
  template <class F>
  int StopStatus(F body) {
    try {
      body();
    } catch (const ProgramExit& e) {
      return e.status;
    }
    return -1;
  }

  std::filesystem::path dir;
  CapturingHooks hooks;
  Machine machine;
  MachineScope scope;
};

TEST_F(FilesTest, NamesMatchWithoutRegardToCaseAndStayInTheDirectory) {
  Write("mod", "hello");
  DosResult r = DosOpen("MOD", 0);
  ASSERT_TRUE(r.ok);
  EXPECT_GE(r.value, kDosFirstFileHandle);
  FarPtr buf{0x0000, 0x3000};
  DosResult got = DosRead(r.value, buf, 100);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.value, 5) << "a short read is not an error";
  EXPECT_EQ(PeekByte(buf), 'h');
  EXPECT_TRUE(DosClose(r.value).ok);
  EXPECT_EQ(DosClose(r.value).value, kDosInvalidHandle);
  EXPECT_EQ(DosOpen("nothing", 0).value, kDosFileNotFound);
  EXPECT_EQ(DosOpen("../mod", 0).value, kDosPathNotFound);
  EXPECT_EQ(DosOpen("/etc/passwd", 0).value, kDosPathNotFound);
  EXPECT_EQ(DosOpen("mod", 3).value, kDosInvalidAccess);

  // With mod and MOD side by side, every spelling finds the same file.
  Write("MOD", "other");
  for (const char* spelling : {"mod", "MOD", "Mod"}) {
    EXPECT_EQ(machine.dos().Resolve(spelling, true), dir / "MOD") << spelling;
  }
}

// Resolve's three answers: no path for a name that is not plain, an empty
// path for a name that must exist and does not, else the file (the first in
// byte order of those that match without regard to case) or, for a file to
// be made, the name as given.
TEST_F(FilesTest, ResolveTellsNoNameFromNoFileFromAFile) {
  Write("Song", "a");
  Write("SONG", "b");
  Write("song", "c");
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    const char* name;
    bool mustExist;
    std::optional<std::filesystem::path> expected;
  };
  const std::filesystem::path none;
  const Case cases[] = {
      {"", true, std::nullopt},
      {".", false, std::nullopt},
      {"..", true, std::nullopt},
      {"../song", true, std::nullopt},
      {"sub/song", false, std::nullopt},
      {"sub\\song", false, std::nullopt},
      {"c:song", true, std::nullopt},
      {"missing", true, none},
      {"FOLDER", true, none},  // a folder is not a file
      {"folder", true, none},
      {"missing", false, dir / "missing"},
      {"Missing", false, dir / "Missing"},
      {"sOnG", true, dir / "SONG"},  // of three spellings, "SONG" < "Song" < "song"
      {"song", false, dir / "SONG"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(machine.dos().Resolve(c.name, c.mustExist), c.expected) << '"' << c.name << '"' << c.mustExist;
  }
  std::string withNul("so\0ng", 5);
  EXPECT_EQ(machine.dos().Resolve(withNul, false), std::nullopt);
}

TEST_F(FilesTest, ReadsIntoMemoryWrapInsideTheSegment) {
  Write("data", std::string("\x01\x02\x03\x04", 4));
  DosResult h = DosOpen("data", 0);
  DosRead(h.value, FarPtr{0xFFFE, 0x3000}, 4);
  EXPECT_EQ(PeekByte(FarPtr{0xFFFF, 0x3000}), 2);
  EXPECT_EQ(PeekByte(FarPtr{0x0000, 0x3000}), 3);
  DosClose(h.value);
}

TEST_F(FilesTest, HandlesRunOutAtTwenty) {
  Write("f", "x");
  int opened = 0;
  DosResult r;
  while ((r = DosOpen("f", 0)).ok) ++opened;
  EXPECT_EQ(opened, kDosHandles - kDosFirstFileHandle);
  EXPECT_EQ(r.value, kDosTooManyFiles);
}

TEST_F(FilesTest, TypedFileRoundTripWithSeekReadWriteAndEof) {
  Write("MOD", "abcdefgh");
  File f;
  AssignFile(f, "mod");
  OpenFile(f, FileMode::kReadWrite);
  SeekFile(f, 1);
  FarPtr buf{0, 0x3000};
  BlockRead(f, buf, 3);
  EXPECT_EQ(PeekByte(Offset(buf, 2)), 'd');
  PokeByte(buf, 'X');
  SeekFile(f, 1);
  BlockWrite(f, buf, 1);
  EXPECT_FALSE(EndOfFile(f));
  SeekFile(f, 7);
  EXPECT_EQ(ReadFileByte(f), 'h');
  EXPECT_TRUE(EndOfFile(f));
  CloseFile(f);
  EXPECT_EQ(Read("MOD"), "aXcdefgh");
  EXPECT_EQ(machine.dos().openHandles(), 0);
}

TEST_F(FilesTest, IoCheckStopsWithTheRunTimesErrorNumbers) {
  Write("short", "abc");
  struct Case {
    const char* what;
    int status;
    std::function<void()> body;
  };
  File f;
  FarPtr buf{0, 0x3000};
  std::vector<Case> cases = {
      {"missing file", 2, [&] { AssignFile(f, "missing"); OpenFile(f, FileMode::kRead); }},
      {"short block read", 100, [&] { AssignFile(f, "short"); OpenFile(f, FileMode::kRead); BlockRead(f, buf, 4); }},
      {"read byte at end", 100, [&] { AssignFile(f, "short"); OpenFile(f, FileMode::kRead); SeekFile(f, 3); ReadFileByte(f); }},
      {"write to a read-only handle", 5, [&] { AssignFile(f, "short"); OpenFile(f, FileMode::kRead); BlockWrite(f, buf, 1); }},
      {"file not open", 103, [&] { File closed; BlockRead(closed, buf, 1); }},
  };
  for (const Case& c : cases) {
    hooks.err.clear();
    EXPECT_EQ(StopStatus(c.body), c.status) << c.what;
    std::regex message("Runtime error " + std::to_string(c.status) + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\n");
    EXPECT_TRUE(std::regex_match(hooks.err, message)) << c.what << ": " << hooks.err;
    if (f.handle >= 0) {
      DosClose(static_cast<uint16_t>(f.handle));
      f.handle = -1;
    }
  }
  EXPECT_EQ(Read("short"), "abc");
}

TEST_F(FilesTest, ErrorStopWritesItsLineToTheConsoleToo) {
  ConsoleTextMode();
  ConsoleWriteLine("first");
  EXPECT_EQ(StopStatus([] { RunError(2); }), 2);
  std::string row;
  for (int i = 0; i < 80; ++i) row += static_cast<char>(PeekByte(Offset(TextMemory, static_cast<uint16_t>(160 + 2 * i))));
  EXPECT_EQ(row.rfind("Runtime error 2 at ", 0), 0u) << row;
  EXPECT_NE(row.find("."), std::string::npos);
}

TEST_F(FilesTest, RenameReplacesTheTargetUnderItsNameOnDisk) {
  Write("mod", "old");
  Write("new.tmp", "new");
  EXPECT_TRUE(DosRename("NEW.TMP", "MOD").ok);
  EXPECT_EQ(Read("mod"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "MOD") && !std::filesystem::equivalent(dir / "MOD", dir / "mod"));
  EXPECT_FALSE(std::filesystem::exists(dir / "new.tmp"));
}

TEST_F(FilesTest, ARenamedLinkReplacesWhereItPointsAndCreateNeverFollowsOne) {
  namespace fs = std::filesystem;
  fs::create_directory(dir / "kept");
  Write("kept/song", "old");
  fs::create_symlink("kept/song", dir / "mod");
  Write("new.tmp", "new");
  ASSERT_TRUE(DosRename("NEW.TMP", "MOD").ok);
  EXPECT_TRUE(fs::is_symlink(dir / "mod"));
  EXPECT_EQ(Read("kept/song"), "new");

  // A name to create that is a link (to a file or to nowhere) or a FIFO is
  // denied, and nothing is written where it points.
  fs::create_symlink("kept/song", dir / "a.tmp");
  fs::create_symlink("kept/none", dir / "b.tmp");
  ASSERT_EQ(::mkfifo((dir / "c.tmp").c_str(), 0600), 0);
  for (const char* name : {"a.tmp", "b.tmp", "c.tmp"}) {
    DosResult r = DosCreate(name);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.value, kDosAccessDenied) << name;
  }
  EXPECT_EQ(Read("kept/song"), "new");
  EXPECT_FALSE(fs::exists(dir / "kept/none"));

  // A FIFO or a folder where a file is expected is no file to DOS: not
  // found, at once (an open that waited for a writer would hang the run).
  ASSERT_EQ(::mkfifo((dir / "quirn").c_str(), 0600), 0);
  fs::create_directory(dir / "other");
  EXPECT_EQ(DosOpen("QUIRN", 0).value, kDosFileNotFound);
  EXPECT_EQ(DosOpen("other", 0).value, kDosFileNotFound);
}

// DOS's create empties a file of that name; here the name gets a new file,
// so that a hard link of that name (to the module, to a file outside the
// folder) leaves the file it shares as it was.
TEST_F(FilesTest, CreateMakesANewFileAndNeverWritesIntoTheOneOfThatName) {
  namespace fs = std::filesystem;
  fs::create_directory(dir / "elsewhere");
  Write("mod", "module");
  Write("elsewhere/keep", "kept");
  Write("old.tmp", "left over");
  fs::create_hard_link(dir / "mod", dir / "a.tmp");
  fs::create_hard_link(dir / "elsewhere/keep", dir / "b.tmp");
  for (const char* name : {"a.tmp", "b.tmp", "OLD.TMP"}) {
    DosResult created = DosCreate(name);
    ASSERT_TRUE(created.ok) << name;
    EXPECT_TRUE(DosWrite(created.value, kScrambleBuffer1, 3).ok) << name;
    EXPECT_TRUE(DosClose(created.value).ok) << name;
  }
  EXPECT_EQ(Read("mod"), "module");
  EXPECT_EQ(Read("elsewhere/keep"), "kept");
  EXPECT_EQ(fs::file_size(dir / "a.tmp"), 3u);
  EXPECT_EQ(fs::file_size(dir / "b.tmp"), 3u);
  EXPECT_EQ(fs::file_size(dir / "old.tmp"), 3u) << "the name as found on disk";
  EXPECT_EQ(fs::hard_link_count(dir / "mod"), 1u);
  EXPECT_EQ(fs::hard_link_count(dir / "elsewhere/keep"), 1u);
}

}  // namespace
}  // namespace pc
