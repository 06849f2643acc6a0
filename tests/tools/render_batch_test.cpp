// introtool render FILE... --out-dir DIR: the child processes it runs on,
// the names it writes, and the batch as a user runs it: what it renders,
// refuses and reports, and what a stop leaves.
#include "tools/introtool/render_batch.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <set>

#include "tests/intro/intro_files.h"
#include "tests/temp_folder.h"
#include "tests/waiting.h"
#include "tools/introtool/child_pool.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

TEST(RenderBatchTest, OutputNames) {
  const struct {
    const char* file;
    const char* name;
  } cases[] = {
      {"song.mod", "song.wav"},       {"in/Song.MOD", "Song.wav"},   {"a.b.mod", "a.b.wav"},
      {"mod.intro", "intro.wav"},     {"x/MOD.Intro", "Intro.wav"},  {"mod.a.b", "mod.a.wav"},
      {"noextension", "noextension.wav"}, {".hidden", ".hidden.wav"}, {"in/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(introtool::OutputName(c.file, ".wav"), c.name) << c.file;
}

// Tasks in children: their lines arrive in order, a crash ends its own task
// alone, and no more than `jobs` run at once. The first `jobs` tasks go on
// only once the parent has seen all of them start, so that they are known
// to run at once however slowly the machine forks.
TEST(RenderBatchTest, ChildrenReportTheirLinesAndACrashStaysTheirs) {
  constexpr size_t kTasks = 7;
  constexpr int kJobs = 3;
  auto* startsSeen = static_cast<std::atomic<int>*>(
      mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(startsSeen, MAP_FAILED);
  new (startsSeen) std::atomic<int>(0);
  static_assert(std::atomic<int>::is_always_lock_free, "shared between processes");
  std::map<size_t, std::vector<std::string>> lines;
  std::map<size_t, introtool::ChildEnd> ends;
  int running = 0, most = 0;
  introtool::ChildTasks tasks;
  tasks.run = [startsSeen](size_t task, introtool::ChildChannel& channel) {
    channel.Send("start");
    if (task < kJobs && !testing_support::WaitUntil([&] { return startsSeen->load() >= kJobs; })) return 99;
    if (task == 2) std::abort();  // a crash
    if (task == 4) throw std::runtime_error("uncaught");
    channel.Send("line\nof \\n task " + std::to_string(task));  // a newline and a backslash arrive as sent
    return static_cast<int>(task);
  };
  tasks.line = [&](size_t task, const std::string& line) {
    if (line == "start") {
      most = std::max(most, ++running);
      startsSeen->fetch_add(1);
    }
    lines[task].push_back(line);
  };
  tasks.ended = [&](size_t task, const introtool::ChildEnd& end) {
    --running;
    ends[task] = end;
  };
  EXPECT_EQ(introtool::RunInChildren(kTasks, kJobs, tasks), 0);
  munmap(startsSeen, sizeof(std::atomic<int>));
  EXPECT_EQ(most, kJobs);
  ASSERT_EQ(ends.size(), kTasks);
  for (size_t t = 0; t < kTasks; ++t) {
    if (t == 2) {
      EXPECT_EQ(ends[t].signal, SIGABRT);
      EXPECT_EQ(lines[t], std::vector<std::string>{"start"});
    } else if (t == 4) {
      EXPECT_EQ(ends[t].status, 70) << "an exception nobody caught";
    } else {
      EXPECT_EQ(ends[t].status, static_cast<int>(t));
      EXPECT_EQ(ends[t].signal, 0);
      EXPECT_EQ(lines[t], (std::vector<std::string>{"start", "line\nof \\n task " + std::to_string(t)}));
    }
  }
}

struct BatchTest : ::testing::Test {
  BatchTest() : dir(testing_support::MakeTempFolder("render-batch")) { fs::create_directories(dir / "out"); }
  ~BatchTest() override { fs::remove_all(dir); }
  int Run(const std::string& args) {
    std::string command = "cd '" + dir.string() + "' && '" RUN_DIR "/introtool' render " + args + " 2>stderr.txt";
    int rc = std::system(command.c_str());
    auto e = ReadBytes(dir / "stderr.txt");
    err.assign(e.begin(), e.end());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  // The test's module with its notes at another pitch: each file sounds its own.
  void Module(const std::string& name, int shift) {
    std::vector<uint8_t> b = testing_support::TestModule();
    for (size_t at = 1084; at < 1084 + 1024; at += 4) {
      if (b[at + 2] == 0x10) b[at + 1] = static_cast<uint8_t>(b[at + 1] + shift);
    }
    fs::create_directories((dir / name).parent_path());
    WriteBytes(dir / name, b);
  }
  // A song of over twelve hours: the slowest tick rate (F0F) and all 128
  // order positions, which a render with --max-seconds 36000 cannot finish
  // while a test waits for it.
  void SlowModule(const std::string& name) {
    std::vector<uint8_t> b = testing_support::TestModule();
    b[950] = 128;
    std::fill(b.begin() + 952, b.begin() + 1080, 0);
    b[1084 + 3 * 4 + 2] = static_cast<uint8_t>((b[1084 + 3 * 4 + 2] & 0xF0) | 0x0F);
    b[1084 + 3 * 4 + 3] = 0x0F;
    WriteBytes(dir / name, b);
  }
  std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }
  bool Says(const std::string& text) const { return err.find(text) != std::string::npos; }
  fs::path dir;
  std::string err;
};

// Every kind of bad file in one batch: each is reported on a line of its
// own and skipped, and the others are rendered as they are alone.
TEST_F(BatchTest, RendersTheGoodFilesAndSaysWhyEachOtherWasRefused) {
  Module("a.mod", 0);
  Module("mod.b", 8);
  Module("sub/a.mod", 16);  // a.wav is a.mod's
  std::vector<uint8_t> refused = testing_support::TestModule();
  refused[952] = 63;  // plays pattern 63: the loader refuses it
  WriteBytes(dir / "loader.mod", refused);
  WriteBytes(dir / "text.mod", std::vector<uint8_t>(7000, 'x'));
  fs::create_directory(dir / "out" / "c.wav");  // c's output is a folder
  Module("c.mod", 24);
  ASSERT_EQ(Run("a.mod mod.b sub/a.mod loader.mod text.mod missing.mod c.mod --seconds 2 --out-dir out -j 2"), 74)
      << err;
  EXPECT_EQ(Names(dir / "out"), (std::set<std::string>{"a.wav", "b.wav", "c.wav"}));
  EXPECT_TRUE(fs::is_directory(dir / "out" / "c.wav"));
  const char* said[] = {
      "refused sub/a.mod: its output a.wav is that of a.mod too",
      "refused loader.mod: the intro's loader refuses it",
      "refused text.mod: ",
      "refused missing.mod: cannot open missing.mod",
      "refused c.mod: cannot write out/c.wav: it is a folder",
      "rendered 2 of 7 modules into out: 0:04.0 of sound",
      "; 5 refused",
  };
  for (const char* s : said) EXPECT_TRUE(Says(s)) << s << "\n" << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 6) << "one line each, and the summary\n" << err;

  ASSERT_EQ(Run("mod.b --seconds 2 --wav b.wav"), 0) << err;
  EXPECT_EQ(ReadBytes(dir / "out" / "b.wav"), ReadBytes(dir / "b.wav"));
  ASSERT_EQ(Run("a.mod --seconds 2 --wav a.wav"), 0) << err;
  EXPECT_EQ(ReadBytes(dir / "out" / "a.wav"), ReadBytes(dir / "a.wav"));
  EXPECT_NE(ReadBytes(dir / "a.wav"), ReadBytes(dir / "b.wav"));

  // Refusals of the input alone give status 1; all rendered, 0.
  ASSERT_EQ(Run("a.mod loader.mod --seconds 1 --out-dir out"), 1) << err;
  ASSERT_EQ(Run("a.mod mod.b --seconds 1 --out-dir out"), 0) << err;
}

// With --out-dir, --raw is a flag wherever it stands: what follows it is a module.
TEST_F(BatchTest, RawIsAFlagWithAnOutDir) {
  Module("a.mod", 0);
  Module("b.mod", 8);
  ASSERT_EQ(Run("a.mod --raw b.mod --seconds 1 --out-dir out -j 1"), 0) << err;
  EXPECT_EQ(Names(dir / "out"), (std::set<std::string>{"a.raw", "b.raw"}));
  ASSERT_EQ(Run("b.mod --seconds 1 --raw b.raw"), 0) << err;
  EXPECT_EQ(ReadBytes(dir / "out" / "b.raw"), ReadBytes(dir / "b.raw"));
}

TEST_F(BatchTest, RefusesBadOptionsAndAnUnwritableFolderBeforeAnyWork) {
  Module("a.mod", 0);
  WriteBytes(dir / "file", {1});
  const struct {
    const char* args;
    int status;
    const char* said;
  } cases[] = {
      {"a.mod a.mod --wav x.wav", 64, "for several, give --out-dir DIR"},
      {"a.mod -j 2 --wav x.wav", 64, "--jobs goes only with --out-dir"},
      {"a.mod --out-dir out --wav x.wav", 64, "--wav and --out-dir do not go together"},
      {"a.mod - --out-dir out", 64, "standard input has no name"},
      {"a.mod --out-dir out --raw --gain 3", 64, "not --raw"},
      {"a.mod --out-dir out -j 0", 64, "-j"},
      {"a.mod --out-dir missing", 74, "cannot write into missing: No such file or directory; make it first"},
      {"a.mod --out-dir file", 74, "cannot write into file: it is not a folder"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.args), c.status) << c.args << "\n" << err;
    EXPECT_TRUE(Says(c.said)) << c.args << "\n" << err;
    EXPECT_FALSE(Says("rendered")) << c.args;
  }
  EXPECT_TRUE(Names(dir / "out").empty());
}

// SIGTERM while renders run: every worker stops, nothing partial is left
// in the out folder nor in the temporary folder, and the status says so.
// The signal comes once three workers have begun their files, and their
// songs last hours, so that none can end first.
TEST_F(BatchTest, ASignalStopsEveryWorkerAndLeavesNothingPartial) {
  for (const char* name : {"a.mod", "b.mod", "c.mod", "d.mod"}) SlowModule(name);
  fs::create_directory(dir / "tmp");
  testing_support::Background batch("cd '" + dir.string() + "' && TMPDIR='" + (dir / "tmp").string() + "' exec '" RUN_DIR
                                    "/introtool' render a.mod b.mod c.mod d.mod --max-seconds 36000 --out-dir out -j 3",
                                    dir / "stderr.txt");
  ASSERT_TRUE(testing_support::WaitUntil([&] { return testing_support::CountNamed(dir / "out", ".") == 3; }));
  ::kill(batch.pid(), SIGTERM);
  const int status = batch.Wait();
  auto e = ReadBytes(dir / "stderr.txt");
  err.assign(e.begin(), e.end());
  EXPECT_EQ(status, 143) << err;
  EXPECT_TRUE(Says("stopped by SIGTERM; 4 not rendered")) << err;
  EXPECT_TRUE(Names(dir / "out").empty());
  EXPECT_TRUE(Names(dir / "tmp").empty());
}

// A worker killed outright, as a crash kills it: its file is reported and
// what it had begun to write removed; the other worker's file is rendered.
// The worker killed is the one writing a.wav, a song of hours, once it has
// begun its file.
TEST_F(BatchTest, AWorkerKilledOutrightLosesOnlyItsOwnFile) {
  SlowModule("a.mod");
  Module("b.mod", 8);
  testing_support::Background batch(
      "cd '" + dir.string() + "' && exec '" RUN_DIR "/introtool' render a.mod b.mod --max-seconds 36000 --out-dir out -j 2",
      dir / "stderr.txt");
  fs::path begun;
  ASSERT_TRUE(testing_support::WaitUntil([&] {
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
      if (entry.path().filename().string().rfind(".a.wav", 0) == 0) begun = entry.path();
    }
    return !begun.empty();
  }));
  pid_t worker = 0;
  ASSERT_TRUE(testing_support::WaitUntil([&] { return (worker = testing_support::ProcessHolding(begun)) > 0; }));
  ASSERT_NE(worker, batch.pid());
  ::kill(worker, SIGKILL);
  const int status = batch.Wait();
  auto e = ReadBytes(dir / "stderr.txt");
  err.assign(e.begin(), e.end());
  EXPECT_EQ(status, 1) << err;
  EXPECT_TRUE(Says("a.mod: the render crashed (SIGKILL)")) << err;
  EXPECT_TRUE(Says("rendered 1 of 2 modules")) << err;
  EXPECT_EQ(Names(dir / "out"), std::set<std::string>{"b.wav"}) << err;
}

}  // namespace
