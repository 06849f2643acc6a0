// Whole-file reads and writes through support/files: an output never
// replaces what it does not own (links, FIFOs, folders), an input never
// waits on a FIFO, and nothing half written is left behind.
#include "support/files.h"
#include "support/work_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Reads to the end of the stream. A file that can't be opened gives an empty string, just as an
// empty file does, and on a FIFO the read lasts until the writer closes its end.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Googletest builds a new fixture for each test, so each one starts in an empty folder of its own,
// and the destructor removes it with whatever the test left there.
struct SupportFilesTest : ::testing::Test {
  SupportFilesTest() : dir(testing_support::MakeTempFolder("files-test")) {}
  ~SupportFilesTest() override { fs::remove_all(dir); }
  // The folder's entries, so that a test sees any temporary file left.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    // The iteration order of a directory is unspecified, so the names are sorted to be comparable
    // with a fixed list. Names that begin with a dot are listed too.
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir;
};

TEST_F(SupportFilesTest, ALinkIsFollowedAndKept) {
  std::ofstream(dir / "real") << "old";
  // Both link targets are relative, so they resolve against the folder that holds the link, not
  // the working directory. The target "later" does not exist yet: the write has to create it and
  // leave the link as it is.
  fs::create_symlink("real", dir / "link");
  fs::create_symlink("later", dir / "dangling");
  std::string error;
  ASSERT_TRUE(support::WriteFileAtomic(dir / "link", "new", &error)) << error;
  ASSERT_TRUE(support::WriteFileAtomic(dir / "dangling", "made", &error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
  EXPECT_EQ(Slurp(dir / "real"), "new");
  EXPECT_EQ(Slurp(dir / "later"), "made");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"dangling", "later", "link", "real"}));
}

TEST_F(SupportFilesTest, AFifoIsWrittenInPlace) {
  fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading waits for a writer, so the reader needs its own thread. Without the
  // async policy the call could be deferred until get(), and nobody would be reading while the
  // write below runs.
  auto reader = std::async(std::launch::async, [&] { return Slurp(fifo); });
  std::string error;
  ASSERT_TRUE(support::WriteFileAtomic(fifo, "through the pipe", &error)) << error;
  EXPECT_EQ(reader.get(), "through the pipe");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"pipe"}));
}

TEST_F(SupportFilesTest, AReplacedFileKeepsItsModeAndAFolderIsRefused) {
  std::ofstream(dir / "kept") << "old";
  // Mode 0640 differs from 0600, which a mkstemp file gets, and from 0644, the usual result under
  // umask 022, so a replacement that merely took a default mode would fail here.
  fs::permissions(dir / "kept", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::string error;
  ASSERT_TRUE(support::WriteFileAtomic(dir / "kept", "new", &error)) << error;
  EXPECT_EQ(fs::status(dir / "kept").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  fs::create_directory(dir / "folder");
  EXPECT_FALSE(support::CheckOutput(dir / "folder", &error));
  EXPECT_NE(error.find("folder"), std::string::npos) << error;
  EXPECT_FALSE(support::WriteFileAtomic(dir / "folder", "x", &error));
  EXPECT_TRUE(fs::is_directory(dir / "folder"));

  // The error has to name the missing parent folder, not the output file inside it.
  EXPECT_FALSE(support::CheckOutput(dir / "missing" / "out.wav", &error));
  EXPECT_NE(error.find((dir / "missing").string() + " does not exist"), std::string::npos) << error;
  EXPECT_EQ(Entries(), (std::vector<std::string>{"folder", "kept"}));
}

TEST_F(SupportFilesTest, AnAbandonedOutputLeavesNothing) {
  std::ofstream(dir / "target") << "as it was";
  {
    // Nothing in this block finishes the output, so leaving the scope abandons it after four
    // bytes. The target must keep its old text, and the folder must hold no second entry.
    support::OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Open(dir / "target", &error)) << error;
    ASSERT_TRUE(out.Write("half", 4, &error));
    EXPECT_TRUE(out.seekable());
  }
  EXPECT_EQ(Slurp(dir / "target"), "as it was");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"target"}));
}

// A regular file's pieces are gathered into large writes: every byte still
// lands in order, a piece larger than the gathering included, and a
// rewrite reaches bytes still gathered as well as bytes written.
TEST_F(SupportFilesTest, GatheredWritesAndRewritesLandInOrder) {
  std::string expected;
  support::OutputFile out;
  std::string error;
  ASSERT_TRUE(out.Open(dir / "out", &error)) << error;
  auto write = [&](size_t size, char fill) {
    std::string piece(size, fill);
    ASSERT_TRUE(out.Write(piece.data(), piece.size(), &error)) << error;
    expected += piece;
  };
  write(12, 'h');
  for (char c = 'a'; c < 'f'; ++c) write(300000, c);
  write(3 << 20, 'L');
  write(5, 'z');
  ASSERT_TRUE(out.Rewrite(0, "HEAD", 4, &error)) << error;
  expected.replace(0, 4, "HEAD");
  size_t tail = expected.size() - 3;
  ASSERT_TRUE(out.Rewrite(tail, "end", 3, &error)) << error;
  expected.replace(tail, 3, "end");
  write(7, 'q');
  ASSERT_TRUE(out.Commit(&error)) << error;
  EXPECT_TRUE(Slurp(dir / "out") == expected);
}

TEST_F(SupportFilesTest, AScratchFileIsMadeOnlyWhereNothingWas) {
  std::string error;
  ASSERT_TRUE(support::WriteScratchFile(dir / "mod", "abc", 3, &error)) << error;
  EXPECT_EQ(Slurp(dir / "mod"), "abc");
  // Neither an existing file nor a link's target is written over.
  EXPECT_FALSE(support::WriteScratchFile(dir / "mod", "x", 1, &error));
  EXPECT_NE(error.find((dir / "mod").string()), std::string::npos) << error;
  EXPECT_EQ(Slurp(dir / "mod"), "abc");
  // The link's target does not exist, so a create that followed the link would succeed and make
  // it. The test therefore checks both the refusal and that the target is still absent.
  fs::create_symlink(dir / "target", dir / "link");
  EXPECT_FALSE(support::WriteScratchFile(dir / "link", "x", 1, &error));
  EXPECT_FALSE(fs::exists(dir / "target"));
  EXPECT_FALSE(support::WriteScratchFile(dir / "missing" / "mod", "x", 1, &error));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"link", "mod"}));
}

TEST_F(SupportFilesTest, InputsThatAreNotFilesOrTooLargeAreRefusedAtOnce) {
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);  // no writer: an open that waited would hang
  fs::create_directory(dir / "folder");
  std::ofstream(dir / "big") << std::string(100, 'x');
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(support::ReadWholeFile(dir / "pipe", &bytes, &error));
  EXPECT_NE(error.find("a FIFO"), std::string::npos) << error;
  EXPECT_FALSE(support::ReadWholeFile(dir / "folder", &bytes, &error));
  EXPECT_NE(error.find("a folder"), std::string::npos) << error;
  // The last argument is an inclusive limit: the 100-byte file is refused at 99 and read at 100,
  // and the refusal states the file's real size.
  EXPECT_FALSE(support::ReadWholeFile(dir / "big", &bytes, &error, 99));
  EXPECT_NE(error.find("100 bytes"), std::string::npos) << error;
  EXPECT_TRUE(support::ReadWholeFile(dir / "big", &bytes, &error, 100)) << error;
  EXPECT_EQ(bytes.size(), 100u);
  EXPECT_FALSE(support::ReadWholeFile(dir / "absent", &bytes, &error));
  EXPECT_NE(error.find((dir / "absent").string()), std::string::npos) << error;
}

// Folder names have the form prefix-pid-number. The test plants one with a dead pid, one with its
// own pid and one with no pid at all, then checks that MakeWorkFolder removes just the first.
TEST_F(SupportFilesTest, AWorkFolderOfAProcessThatIsGoneIsRemovedByTheNextRun) {
  // A process that has ended: its pid is free.
  pid_t gone = ::fork();
  // The child leaves through _exit, so it runs no exit handlers and flushes no buffers copied from
  // the test. The parent then reaps it, because a zombie still holds its pid and would look alive.
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const char* saved = std::getenv("TMPDIR");
  // The value is copied because a later setenv may invalidate the pointer that getenv returned.
  std::string savedValue = saved ? saved : "";
  ::setenv("TMPDIR", dir.c_str(), 1);
  // The inner folder means that the removal has to be recursive.
  fs::create_directories(dir / ("worktest-" + std::to_string(gone) + "-0") / "inside");
  fs::create_directories(dir / ("worktest-" + std::to_string(::getpid()) + "-99"));
  fs::create_directories(dir / "worktest-notapid-0");
  fs::path made = support::MakeWorkFolder("worktest");
  // The environment belongs to the whole test process, so TMPDIR is put back, or unset if it was
  // unset before, for the tests that follow.
  if (saved) ::setenv("TMPDIR", savedValue.c_str(), 1); else ::unsetenv("TMPDIR");
  EXPECT_EQ(made.parent_path(), dir);
  EXPECT_TRUE(fs::is_directory(made));
  EXPECT_FALSE(fs::exists(dir / ("worktest-" + std::to_string(gone) + "-0"))) << "its process is gone";
  EXPECT_TRUE(fs::exists(dir / ("worktest-" + std::to_string(::getpid()) + "-99"))) << "this process lives";
  EXPECT_TRUE(fs::exists(dir / "worktest-notapid-0"));
}

// A temporary output is named after the program, process and host that
// write it; the first output a run writes into a folder removes those that
// runs killed outright left there, of any program, once their process is
// gone, and nothing else: not a running process's, not another host's, not
// a file of another shape.
TEST_F(SupportFilesTest, TemporaryOutputsOfProcessesThatAreGoneAreRemovedByTheNextOutput) {
  // The name of this process's temporary output.
  fs::create_directory(dir / "probe");
  std::string tag;
  {
    support::OutputFile probe;
    std::string error;
    ASSERT_TRUE(probe.Open(dir / "probe" / "song.wav", &error)) << error;
    for (const auto& e : fs::directory_iterator(dir / "probe")) tag = e.path().filename().string();
  }
  const std::string self = "unit_tests-" + std::to_string(::getpid()) + "-";
  ASSERT_EQ(tag.rfind(".song.wav." + self, 0), 0u) << tag;
  ASSERT_EQ(tag.size() - tag.rfind('.'), 7u) << tag;
  const std::string host = tag.substr(10 + self.size(), tag.size() - 7 - 10 - self.size());

  // A process that has ended (its id is free) and one that runs.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  int holds[2];
  ASSERT_EQ(::pipe(holds), 0);
  pid_t running = ::fork();
  if (running == 0) {
    char c;
    ::close(holds[1]);
    (void)!::read(holds[0], &c, 1);
    ::_exit(0);
  }
  ::close(holds[0]);
  const std::string g = std::to_string(gone), r = std::to_string(running);
  const std::pair<std::string, bool> cases[] = {  // a name, and whether it goes
      {".a.wav.introtool-" + g + "-" + host + ".Ab12Cd", true},
      {".b.mp4.introcap-" + g + "-" + host + ".x9Y8z7", true},
      {".shot.png.titlepack-" + g + "-" + host + ".QQQQQQ", true},
      {".a.wav.introtool-" + r + "-" + host + ".Ab12Cd", false},        // its process runs
      {".a.wav.introtool-1-" + host + ".Ab12Cd", false},                 // so does process 1
      {".a.wav.introtool-" + g + "-another-host.Ab12Cd", false},        // another machine's
      {".a.wav.introtool-" + g + "-" + host + ".Ab12C", false},         // not mkostemp's
      {".a.wav.Ab12Cd", false},                                          // no process in it
      {"a.wav.introtool-" + g + "-" + host + ".Ab12Cd", false},         // not hidden
      {"..introtool-" + g + "-" + host + ".Ab12Cd", false},             // no name
  };
  for (const auto& [name, goes] : cases) std::ofstream(dir / name) << "part of a render";
  fs::create_directory(dir / (".c.wav.introtool-" + g + "-" + host + ".Ab12Cd"));  // a folder
  fs::create_symlink("a.wav", dir / (".d.wav.introtool-" + g + "-" + host + ".Ab12Cd"));  // a link

  std::string error;
  ASSERT_TRUE(support::WriteFileAtomic(dir / "new.wav", "new", &error)) << error;
  for (const auto& [name, goes] : cases) EXPECT_EQ(fs::exists(dir / name), !goes) << name;
  EXPECT_TRUE(fs::is_directory(dir / (".c.wav.introtool-" + g + "-" + host + ".Ab12Cd")));
  EXPECT_TRUE(fs::is_symlink(dir / (".d.wav.introtool-" + g + "-" + host + ".Ab12Cd")));
  EXPECT_EQ(Slurp(dir / "new.wav"), "new");
  ::close(holds[1]);
  ::waitpid(running, nullptr, 0);
}

// A name near the file system's limit still gets a temporary file beside it.
TEST_F(SupportFilesTest, AnOutputWithTheLongestNameIsWritten) {
  std::string name(255, 'n');
  std::string error;
  ASSERT_TRUE(support::WriteFileAtomic(dir / name, "long", &error)) << error;
  EXPECT_EQ(Slurp(dir / name), "long");
  EXPECT_EQ(Entries(), std::vector<std::string>{name});
}

}  // namespace
