// introcap as a user runs it: the documented command, its files, its
// determinism and its statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <set>

#include "intro_files/module_form.h"
#include "platform/sound/sound.h"
#include "player/loader/scramble.h"
#include "support/wav.h"
#include "tests/intro/intro_files.h"
#include "tests/temp_folder.h"
#include "tests/waiting.h"
#include "tools/picture/title_layout.h"

namespace {

namespace fs = std::filesystem;

// Runs the built introcap through a shell inside a fresh temporary folder for each test, and
// judges it by exit status, by what it wrote to stderr.txt and by the files it left. Slurp gives
// an empty string for a file that cannot be opened, so a missing dump fails as a wrong size or
// content. Run truncates stderr.txt on each call, so a message has to be read before the next run.
// The signal test forks introcap itself instead, because it needs the process id.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct IntrocapTest : ::testing::Test {
  IntrocapTest() {
    dir = testing_support::MakeTempFolder("introcap");
    testing_support::WriteIntroFiles(dir);
  }
  ~IntrocapTest() override { fs::remove_all(dir); }
  // The cd comes first, so relative names in args, and stderr.txt too, land in the test's folder.
  // The args reach the shell unquoted. A shell that did not exit normally gives -1, which no
  // expected status equals.
  int Run(const std::string& args) {
    std::string command = "cd '" + dir.string() + "' && '" RUN_DIR "/introcap' " + args + " 2>stderr.txt";
    int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  fs::path dir;
};

TEST_F(IntrocapTest, DocumentedCommandWritesTheMenuAndAPictureThatKeepsTheLayout) {
  fs::create_directories(dir / "d");
  ASSERT_EQ(Run("--keys 0.5:2,3:space --shots 0.2,2 --dump-dir d"), 0) << Slurp(dir / "stderr.txt");
  // Shots are named by their time in milliseconds, padded to six digits: 0.2 s gives 000200. A
  // text dump is 80 x 25 cells of two bytes, hence 4000.
  std::string text = Slurp(dir / "d/shot-000200.text");
  ASSERT_EQ(text.size(), 4000u);
  std::string row0, row1;
  // The character is the even byte of each cell and the attribute the odd one; row 1 starts after
  // 80 cells, at byte 160.
  for (int c = 0; c < 80; ++c) {
    row0 += text[c * 2];
    row1 += text[160 + c * 2];
  }
  EXPECT_EQ(row0.substr(0, 55), "                       ANOTHER INTRO BY ZORVELINE      ");
  EXPECT_EQ(row1.substr(0, 66), " [1] - Pc Speaker Shitty Sound          [2] - Great SoundBlaster  ");
  std::string vga = Slurp(dir / "d/shot-002000.vga");
  std::string pal = Slurp(dir / "d/shot-002000.pal");
  ASSERT_EQ(vga.size(), 64000u);
  ASSERT_EQ(pal.size(), 768u);
  // The scroller rewrites rows 179..185 of the window every frame in its
  // red ramp; the picture's own pixels there are black.
  for (int y = 179; y <= 185; ++y) {
    for (int x = 10; x <= 309; ++x) {
      auto& p = vga[static_cast<size_t>(y * 320 + x)];
      EXPECT_TRUE(p == 0 || (p >= 17 && p <= 32)) << x << "," << y;
      // Once checked, the pixel is put back to black, so that the layout check below sees the
      // picture without the scroller's text.
      p = 0;
    }
  }
  auto problems = picture::CheckTitleLayout(reinterpret_cast<const uint8_t*>(vga.data()));
  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(problems.empty()) << problems.front();
  // The palette has three bytes a colour, so colour 4 starts at byte 12; 63 is the top of the
  // DAC's 6-bit range.
  EXPECT_EQ(pal[4 * 3], 63);  // colour 4, white
}

TEST_F(IntrocapTest, TwoRunsGiveIdenticalFiles) {
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  ASSERT_EQ(Run("--keys 0.5:2,3:space --shots 0.2,1,2.5 --dump-dir a --png-dir a"), 0);
  ASSERT_EQ(Run("--keys 0.5:2,3:space --shots 0.2,1,2.5 --dump-dir b --png-dir b"), 0);
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir / "a")) {
    EXPECT_EQ(Slurp(e.path()), Slurp(dir / "b" / e.path().filename())) << e.path().filename();
    ++files;
  }
  // The exact count also keeps the comparison from passing on an empty folder.
  EXPECT_EQ(files, 8);  // text; vga and pal twice; three PNGs
}

TEST_F(IntrocapTest, TheEndShotIsTheScreenTheRunLeavesAndALaterTimeIsNone) {
  fs::create_directories(dir / "d");
  ASSERT_EQ(Run("--keys 0.5:2,3:space --shots end,100 --dump-dir d"), 0);
  // The intro ends in text mode with its screen cleared: blanks in grey on
  // black, as the BIOS's mode set leaves them.
  std::string text = Slurp(dir / "d/shot-end.text");
  ASSERT_EQ(text.size(), 4000u);
  // The explicit length makes the expected cell exactly two bytes: a space and attribute 7.
  for (size_t i = 0; i < text.size(); i += 2) ASSERT_EQ(text.substr(i, 2), std::string(" \x07", 2)) << i;
  EXPECT_FALSE(fs::exists(dir / "d/shot-100000.text"));  // the run was over by then
}

TEST_F(IntrocapTest, StatusesForNoVgaUntilAndBadOptions) {
  EXPECT_EQ(Run("--no-vga --keys 0.5:2"), 3);
  EXPECT_EQ(Run("--until 1"), 124);
  EXPECT_EQ(Run("--keys 0.5:nosuchkey"), 64);
  EXPECT_EQ(Run("--shots 1"), 64) << "shots need a directory";
  EXPECT_EQ(Run("--heap 0"), 64);
  EXPECT_EQ(Run("--heap 60 --keys 0.5:2"), 203);
  // This reads the stderr of the run just above, the last one to write the file.
  EXPECT_NE(Slurp(dir / "stderr.txt").find("Runtime error 203 at "), std::string::npos);
}

}  // namespace

namespace {

// What can be known before the run is said before it, once: an --until
// whose sound one WAV file cannot hold (its sizes are 32-bit: 44739 s at
// 48000 Hz) is a bad combination with a WAV file, and no file is made; a
// stream has no such limit. An output that fails during the run is said
// once, not again as the outputs are closed.
TEST_F(IntrocapTest, WhatCanBeKnownBeforeTheRunIsSaidBeforeItAndOnce) {
  fs::create_directories(dir / "bin");
  std::ofstream(dir / "bin/ffmpeg") << "#!/bin/sh\nexit 1\n";  // an encoder that takes no frame
  fs::permissions(dir / "bin/ffmpeg", fs::perms::owner_all);
  struct Case {
    std::string args;
    int status;
    std::string said;  // once, the only line; empty: nothing said
    std::set<std::string> made;
  };
  const std::string ends = "--keys 0.5:2,1:space ";
  const Case cases[] = {
      {ends + "--until 45000 --wav x.wav", 64,
       "introcap: --until 45000 can make more sound than one WAV file holds (44739 s at 48000 Hz); give --until "
       "44739 or less, or stream it (--wav - or a FIFO), which has no such limit",
       {}},
      {ends + "--until 1e6 --wav x.wav", 64, "can make more sound than one WAV file holds", {}},
      {ends + "--until 44739 --wav x.wav", 0, "", {"x.wav"}},
      {ends + "--until 45000 --wav - >s.wav", 0, "", {"s.wav"}},
      {ends + "--video v.mp4", 74,
       "introcap: ffmpeg stopped taking frames for v.mp4 (its own message, if it gave one, is above); no video "
       "was written",
       {}},
  };
  for (const Case& c : cases) {
    for (const char* name : {"x.wav", "s.wav", "v.mp4"}) fs::remove(dir / name);
    std::string command = "cd '" + dir.string() + "' && PATH='" + (dir / "bin").string() + ":/usr/bin:/bin' '" RUN_DIR
                          "/introcap' " + c.args + " 2>stderr.txt";
    int rc = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, c.status) << c.args;
    const std::string err = Slurp(dir / "stderr.txt");
    if (c.said.empty()) {
      EXPECT_EQ(err, "") << c.args;
    } else {
      EXPECT_NE(err.find(c.said), std::string::npos) << c.args << "\n" << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.args << ": said once\n" << err;
    }
    std::set<std::string> made;
    for (const auto& e : fs::directory_iterator(dir)) made.insert(e.path().filename().string());
    for (const char* name : {"bin", "mod", "quirn", "stderr.txt"}) made.erase(name);
    EXPECT_EQ(made, c.made) << c.args;
  }
}

// Outputs that cannot be: an empty name is a bad option (64, said), as in
// introtool; a shot folder that is missing or no folder is an output that
// cannot be written (74, in the words --wav uses), as is a temporary
// folder the video cannot work in (naming TMPDIR); a name with a newline
// stays on its message's line. Nothing is made, and the run never starts.
TEST_F(IntrocapTest, OutputsThatCannotBeAreRefusedBeforeTheRun) {
  std::ofstream(dir / "file") << "x";
  struct Case {
    std::string args;
    int status;
    std::string said;
  };
  const std::string ends = "--keys 0.5:2,1:space ";
  const Case cases[] = {
      {ends + "--wav ''", 64, "introcap: --wav: an empty name names nothing; give a file name (or - for standard output)"},
      {ends + "--video ''", 64, "introcap: --video: an empty name names nothing; give a file name"},
      {ends + "--png-dir '' --shots 1", 64, "introcap: --png-dir: an empty name names nothing; give a folder name"},
      {ends + "--dump-dir ''", 64, "introcap: --dump-dir: an empty name names nothing; give a folder name"},
      {ends + "--png-dir missing --shots 1", 74,
       "introcap: cannot write into missing: No such file or directory; make it first"},
      {ends + "--dump-dir file --shots 1", 74,
       "introcap: cannot write into file: it is not a folder (--dump-dir takes a folder)"},
      {ends + "--dump-dir 'new\nline' --shots 1", 74,
       "introcap: cannot write into new\\x0Aline: No such file or directory; make it first"},
      {ends + "--dir 'new\nline'", 64, "introcap: --dir: the folder new\\x0Aline does not exist"},
      {"TMPDIR=missing " + ends + "--video v.mkv", 74,
       "introcap: cannot make a work folder in TMPDIR's folder missing: No such file or directory; set TMPDIR to a "
       "writable folder"},
      {"TMPDIR=file " + ends + "--video v.mkv", 74, "introcap: cannot make a work folder in TMPDIR's folder file: Not a directory"},
  };
  for (const Case& c : cases) {
    std::string command = c.args.rfind("TMPDIR", 0) == 0 ? c.args.substr(0, c.args.find(' ') + 1) : "";
    command = "cd '" + dir.string() + "' && " + command + "'" RUN_DIR "/introcap' " + c.args.substr(command.size()) +
              " 2>stderr.txt";
    int rc = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, c.status) << c.args;
    const std::string err = Slurp(dir / "stderr.txt");
    EXPECT_EQ(err.rfind(c.said, 0), 0u) << c.args << "\n" << err;
    std::set<std::string> made;
    for (const auto& e : fs::directory_iterator(dir)) made.insert(e.path().filename().string());
    EXPECT_EQ(made, (std::set<std::string>{"file", "mod", "quirn", "stderr.txt"})) << c.args;
  }
}

// A mod linked onto another file system cannot be replaced in one rename:
// the error stop says that cause, not a denied access, and the module is
// left as it was. /dev/shm is the other file system where it is one.
TEST_F(IntrocapTest, AModLinkedOntoAnotherFileSystemSaysSo) {
  struct stat here {}, there {};
  if (::stat(dir.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no other file system at /dev/shm";
  }
  static int counter = 0;
  const fs::path elsewhere = fs::path("/dev/shm") / ("introcap-test-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(counter++));
  fs::create_directory(elsewhere);
  struct Removed {
    fs::path folder;
    ~Removed() {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  } removed{elsewhere};
  fs::copy_file(dir / "mod", elsewhere / "mod");
  fs::remove(dir / "mod");
  fs::create_symlink(elsewhere / "mod", dir / "mod");
  const std::string stored = Slurp(elsewhere / "mod");
  EXPECT_EQ(Run("--keys 0.5:2 --until 5"), 5);
  const std::string err = Slurp(dir / "stderr.txt");
  EXPECT_NE(err.find("could not replace mod: mod is a link to a file on another file system"), std::string::npos)
      << err;
  EXPECT_EQ(err.find("access denied"), std::string::npos) << err;
  EXPECT_EQ(Slurp(elsewhere / "mod"), stored);
  EXPECT_TRUE(fs::is_symlink(dir / "mod"));
}

TEST_F(IntrocapTest, ShippedIntroScrollsFlashesAndSounds) {
  // The files the build ships, in this test's own folder.
  for (const char* f : {"mod", "quirn"}) fs::copy_file(fs::path(RUN_DIR) / f, dir / f, fs::copy_options::overwrite_existing);
  fs::create_directories(dir / "d");
  std::string shots;
  constexpr int kShots = 24;  // every 50 ms from 2 s on
  for (int i = 0; i < kShots; ++i) shots += (i ? "," : "") + std::to_string(2.0 + 0.05 * i);
  ASSERT_EQ(Run("--keys 0.5:2,6:space --shots " + shots + " --dump-dir d --wav s.wav"), 0) << Slurp(dir / "stderr.txt");
  std::set<std::string> strips;
  std::set<std::string> lamps;
  for (int i = 0; i < kShots; ++i) {
    char stem[32];
    // The stem repeats the shot times in milliseconds: i = 1 was asked for as 2.05 s and is read
    // from shot-002050.
    std::snprintf(stem, sizeof stem, "d/shot-%06d", 2000 + 50 * i);
    std::string vga = Slurp(dir / (std::string(stem) + ".vga"));
    std::string pal = Slurp(dir / (std::string(stem) + ".pal"));
    ASSERT_EQ(vga.size(), 64000u);
    strips.insert(vga.substr(179 * 320, 7 * 320));
    // Bytes 36 to 47 of the palette are colours 12 to 15. The sets keep distinct values only, so
    // 24 strips means that no two shots show the same one.
    lamps.insert(pal.substr(12 * 3, 12));
  }
  EXPECT_EQ(strips.size(), static_cast<size_t>(kShots)) << "the scroller moves";
  EXPECT_GT(lamps.size(), 5u) << "the lamps change";
  std::vector<int16_t> sound;
  uint32_t rate = 0;
  std::string error;
  ASSERT_TRUE(support::ReadWav(dir / "s.wav", &sound, &rate, &error)) << error;
  int peak = 0;
  for (int16_t v : sound) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_GT(peak, 2000) << "the music plays";
  EXPECT_NEAR(static_cast<double>(sound.size()) / pc::kSoundRate, 6.0, 0.5);
}

}  // namespace

namespace {

TEST_F(IntrocapTest, VideoAtTheDisplaysFrameRateWithItsSoundOrAClearRefusal) {
  ASSERT_EQ(Run("--keys 0.5:2,3:space --video run.mkv --scale 1"), 0) << Slurp(dir / "stderr.txt");
  std::string probe = "cd '" + dir.string() +
                      "' && ffprobe -v error -show_entries stream=codec_type,width,height,r_frame_rate,nb_frames "
                      "-of compact run.mkv >probe.txt 2>&1";
  ASSERT_EQ(std::system(probe.c_str()), 0);
  std::string streams = Slurp(dir / "probe.txt");
  size_t video = streams.find("codec_type=video|width=320|height=240|r_frame_rate=");
  ASSERT_NE(video, std::string::npos) << streams;
  double num = 0, den = 1;
  // The text searched for is 51 characters long, so the scan starts right at the rate, written as
  // a fraction. If it does not parse, num stays 0 and den 1, and the check fails without dividing
  // by zero.
  std::sscanf(streams.c_str() + video + 51, "%lf/%lf", &num, &den);
  // The VGA's 25.175 MHz dot clock over 800 x 449 dots a frame, about 70.086 Hz.
  EXPECT_NEAR(num / den, 25175000.0 / 359200, 0.01) << streams;
  EXPECT_NE(streams.find("codec_type=audio"), std::string::npos) << streams;
  for (const auto& e : fs::directory_iterator(dir)) {
    EXPECT_EQ(e.path().filename().string().find(".partial"), std::string::npos) << "no leftovers";
  }
  // Without ffmpeg on PATH: a clear message, status 74 and no file.
  std::string bare = "cd '" + dir.string() + "' && PATH=/nonexistent '" RUN_DIR
                     "/introcap' --keys 0.5:2,1:space --video none.mp4 2>stderr.txt";
  int rc = std::system(bare.c_str());
  EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 74);
  EXPECT_NE(Slurp(dir / "stderr.txt").find("needs ffmpeg"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "none.mp4"));
}

TEST_F(IntrocapTest, EveryFrameAsPng) {
  fs::create_directories(dir / "f");
  ASSERT_EQ(Run("--keys 0.1:2 --until 0.5 --png-dir f --every-frame"), 124);
  int frames = 0;
  for (const auto& e : fs::directory_iterator(dir / "f")) frames += e.path().filename().string().rfind("frame-", 0) == 0;
  EXPECT_EQ(frames, 35) << "70.086 frames a second for half a second";
  EXPECT_EQ(Run("--every-frame"), 64) << "needs --png-dir";
}

// The width and height a PNG's header gives.
std::pair<uint32_t, uint32_t> PngSize(const fs::path& p) {
  std::string png = Slurp(p);
  if (png.size() < 24) return {0, 0};
  auto word = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(png[at])) << 24 | static_cast<uint8_t>(png[at + 1]) << 16 |
           static_cast<uint8_t>(png[at + 2]) << 8 | static_cast<uint8_t>(png[at + 3]);
  };
  return {word(16), word(20)};
}

TEST_F(IntrocapTest, ShotsAtTheWindowsShapeWithShotScale) {
  fs::create_directories(dir / "s");
  fs::create_directories(dir / "n");
  ASSERT_EQ(Run("--keys 0.5:2 --until 2.5 --shots 0.2,2 --png-dir s --shot-scale 2"), 124)
      << Slurp(dir / "stderr.txt");
  ASSERT_EQ(Run("--keys 0.5:2 --until 2.5 --shots 0.2,2 --png-dir n --shot-scale 3"), 124);
  fs::create_directories(dir / "own");
  ASSERT_EQ(Run("--keys 0.5:2 --until 2.5 --shots 0.2,2 --png-dir own --shot-scale 1"), 124);
  using Size = std::pair<uint32_t, uint32_t>;
  // 1, as the window's: the display's own pixels.
  EXPECT_EQ(PngSize(dir / "own/shot-000200.png"), Size(720, 400));
  EXPECT_EQ(PngSize(dir / "own/shot-002000.png"), Size(320, 200));
  EXPECT_EQ(PngSize(dir / "s/shot-000200.png"), Size(640, 480)) << "text mode, 720 x 400 at 4:3";
  EXPECT_EQ(PngSize(dir / "s/shot-002000.png"), Size(640, 480)) << "mode 0x13, 320 x 200 at 4:3";
  EXPECT_EQ(PngSize(dir / "n/shot-002000.png"), Size(960, 720));
  EXPECT_EQ(Run("--shots 1 --dump-dir s --shot-scale 2"), 64) << "needs --png-dir";
  EXPECT_NE(Slurp(dir / "stderr.txt").find("--shot-scale needs --png-dir"), std::string::npos);
  for (const char* scale : {"0", "7", "1.5", "0x2"}) {
    EXPECT_EQ(Run(std::string("--png-dir s --shots 1 --shot-scale ") + scale), 64) << scale;
  }
}

}  // namespace

namespace {

// What the host says after a run that could not play, and that a folder in
// use by another intro is left alone.
TEST_F(IntrocapTest, TheHostNamesTheFileBehindAQuietEndOrAnErrorStop) {
  const std::string stored = Slurp(dir / "mod");
  std::string plain = stored;
  player::ScrambleBytes(reinterpret_cast<uint8_t*>(plain.data()), static_cast<uint32_t>(plain.size()));
  struct Case {
    const char* what;
    std::function<void()> setUp;
    int status;
    std::string said;
  };
  const std::string folder = fs::canonical(dir).string();
  const Case cases[] = {
      {"plain mod", [&] { std::ofstream(dir / "mod", std::ios::binary) << plain; }, 0,
       "mod in " + folder + " is a plain module"},
      {"no quirn", [&] { fs::remove(dir / "quirn"); }, 2, "quirn in " + folder + " was not found"},
      {"no mod, the program's own beside it", [&] { fs::remove(dir / "mod"); }, 2,
       "mod in " + folder + " was not found (it is the music: make it from a module with introtool pack SONG.mod mod; "
       "or run where the program's own is, in " + fs::canonical(RUN_DIR).string() + ", or give --dir " +
       fs::canonical(RUN_DIR).string() + ")"},
      {"short mod", [&] { fs::resize_file(dir / "mod", 3000); }, 100, "is too short: 3000 bytes"},
      {"MOD.$$$ a link out of the folder", [&] { fs::create_symlink(dir / "outside", dir / "MOD.$$$"); }, 5,
       "MOD.$$$ in " + folder + " could not be used"},
      {"MOD.$$$ a FIFO", [&] { ::mkfifo((dir / "MOD.$$$").c_str(), 0600); }, 5, "MOD.$$$ in " + folder},
  };
  for (const Case& c : cases) {
    fs::remove(dir / "MOD.$$$");
    testing_support::WriteIntroFiles(dir);
    c.setUp();
    EXPECT_EQ(Run("--keys 0.5:2 --until 5"), c.status) << c.what;
    EXPECT_NE(Slurp(dir / "stderr.txt").find(c.said), std::string::npos) << c.what << ": " << Slurp(dir / "stderr.txt");
    EXPECT_FALSE(fs::exists(dir / "outside")) << c.what << ": nothing written through a link";
  }
  fs::remove(dir / "MOD.$$$");

  // Another intro holds the folder: this one ends at once, mod untouched.
  testing_support::WriteIntroFiles(dir);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(Run("--keys 0.5:2,2:space"), 75);
  ::close(fd);
  EXPECT_NE(Slurp(dir / "stderr.txt").find("another intro is running in " + folder), std::string::npos)
      << Slurp(dir / "stderr.txt");
  EXPECT_EQ(Slurp(dir / "mod"), stored);
}

// A MOD.$$$ that is a hard link shares its contents with another name: the
// toggle's temporary file is made anew, and what the link shares stays as
// it was (mod was cut to its first 6401 bytes, quirn got the module). A
// leftover MOD.$$$ of its own is replaced, and gone after the run.
TEST_F(IntrocapTest, AMODTemporaryThatIsAHardLinkChangesNothingItShares) {
  fs::path outside = testing_support::MakeTempFolder("introcap-outside");
  const std::string kept = "a file outside the intro's folder";
  const std::pair<const char*, fs::path> cases[] = {
      {"a hard link to mod", dir / "mod"},
      {"a hard link to quirn", dir / "quirn"},
      {"a hard link to a file outside the folder", outside / "kept"},
      {"a leftover of its own", fs::path()},
  };
  for (const auto& [what, target] : cases) {
    fs::remove(dir / "MOD.$$$");
    testing_support::WriteIntroFiles(dir);
    std::ofstream(outside / "kept", std::ios::binary) << kept;
    if (target.empty()) {
      std::ofstream(dir / "MOD.$$$", std::ios::binary) << "left over by a run killed outright";
    } else {
      fs::create_hard_link(target, dir / "MOD.$$$");
    }
    const std::string mod = Slurp(dir / "mod"), quirn = Slurp(dir / "quirn");
    EXPECT_EQ(Run("--keys 0.5:2,1:space"), 0) << what << ": " << Slurp(dir / "stderr.txt");
    EXPECT_TRUE(Slurp(dir / "mod") == mod) << what << ": mod is " << fs::file_size(dir / "mod") << " bytes";
    EXPECT_TRUE(Slurp(dir / "quirn") == quirn) << what << ": quirn is " << fs::file_size(dir / "quirn") << " bytes";
    EXPECT_TRUE(Slurp(outside / "kept") == kept) << what << ": " << fs::file_size(outside / "kept") << " bytes";
    EXPECT_FALSE(fs::exists(dir / "MOD.$$$")) << what;
    EXPECT_EQ(Slurp(dir / "stderr.txt").find("without playing"), std::string::npos) << what;
  }
  fs::remove_all(outside);
}

// The toggle copies mod whole, twice: a sparse mod of a gigabyte came back
// dense, 1 GB on disk for 52 KB of module. A mod larger than any module is
// refused before the run and left as it is; one of the largest size plays.
TEST_F(IntrocapTest, AModLargerThanAnyModuleIsRefusedBeforeTheRunAndLeftSparse) {
  struct stat before;
  const std::pair<uint64_t, int> cases[] = {
      {uint64_t{1} << 30, 65},
      {intro_files::kMaxModuleBytes + 1, 65},
      {intro_files::kMaxModuleBytes, 0},
  };
  for (const auto& [size, status] : cases) {
    fs::remove(dir / "MOD.$$$");
    testing_support::WriteIntroFiles(dir);
    fs::resize_file(dir / "mod", size);  // the module, then a hole
    ASSERT_EQ(::stat((dir / "mod").c_str(), &before), 0);
    EXPECT_EQ(Run("--keys 0.5:2,1:space"), status) << size << ": " << Slurp(dir / "stderr.txt");
    struct stat after;
    ASSERT_EQ(::stat((dir / "mod").c_str(), &after), 0);
    EXPECT_EQ(static_cast<uint64_t>(after.st_size), size);
    EXPECT_FALSE(fs::exists(dir / "MOD.$$$")) << size;
    std::string err = Slurp(dir / "stderr.txt");
    if (status != 0) {
      EXPECT_EQ(after.st_blocks, before.st_blocks) << size << ": the hole stays a hole";
      EXPECT_EQ(after.st_mtime, before.st_mtime) << size << ": untouched";
      EXPECT_NE(err.find("mod in " + fs::canonical(dir).string() + " is " + std::to_string(size) +
                         " bytes, more than any module can be (4259840)"),
                std::string::npos)
          << err;
    } else {
      EXPECT_EQ(err.find("without playing"), std::string::npos) << err;
    }
  }
}

// Every stop signal (a closed terminal's SIGHUP, Ctrl+\\'s SIGQUIT as well
// as SIGINT and SIGTERM) ends the run as a key would, once the music plays:
// mod stored, no MOD.$$$, the WAV kept with the run up to there, and the
// status 128 + N. Each signal comes once the shot at 1 s has appeared.
TEST_F(IntrocapTest, EveryStopSignalEndsTheRunAsAKeyAndKeepsTheWav) {
  const std::string stored = Slurp(dir / "mod");
  const std::string introcap = RUN_DIR "/introcap";
  fs::create_directories(dir / "d");
  for (int number : {SIGHUP, SIGQUIT, SIGINT, SIGTERM}) {
    const std::string name = sigabbrev_np(number);
    fs::remove(dir / "s.wav");
    fs::remove(dir / "d/shot-001000.pal");
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(99);
      int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(err, STDERR_FILENO);
      ::execl(introcap.c_str(), introcap.c_str(), "--keys", "0.5:2", "--shots", "1", "--dump-dir", "d", "--wav",
              "s.wav", static_cast<char*>(nullptr));
      ::_exit(98);
    }
    // The shot is written whole under its name, so once it is there the
    // run is a second into the music (of an hour's).
    ASSERT_TRUE(testing_support::WaitUntil([&] { return fs::exists(dir / "d/shot-001000.pal"); })) << name;
    ::kill(pid, number);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string err = Slurp(dir / "stderr.txt");
    ASSERT_TRUE(WIFEXITED(status)) << "SIG" << name << " ended introcap outright";
    EXPECT_EQ(WEXITSTATUS(status), 128 + number) << name << ": " << err;
    EXPECT_NE(err.find("stopped by SIG" + name + " at "), std::string::npos) << err;
    EXPECT_EQ(Slurp(dir / "mod"), stored) << name;
    std::vector<int16_t> sound;
    uint32_t rate = 0;
    std::string error;
    ASSERT_TRUE(support::ReadWav(dir / "s.wav", &sound, &rate, &error)) << name << ": " << error;
    EXPECT_GE(sound.size(), static_cast<size_t>(pc::kSoundRate)) << name << ": the run up to the signal";
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"d", "mod", "quirn", "s.wav", "stderr.txt"})) << name;
  }
}

// SIGINT or SIGTERM at any moment of the start-up, while mod is toggled to
// its plain form and back, leaves it stored.
TEST_F(IntrocapTest, ASignalAtAnyMomentLeavesModStored) {
  for (const char* f : {"mod", "quirn"}) fs::copy_file(fs::path(RUN_DIR) / f, dir / f, fs::copy_options::overwrite_existing);
  const std::string stored = Slurp(dir / "mod");
  const std::string introcap = RUN_DIR "/introcap";
  // Delays step by 397 microseconds and wrap at 12000: round 30 waits 11910, round 31 waits 307,
  // so the second sweep falls between the first one's points. Even rounds send SIGTERM, odd ones
  // SIGINT.
  for (int round = 0; round < 60; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(99);
      // The child's stderr goes to /dev/null, not to a file in the folder, where the check for
      // leftovers would find it.
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      ::execl(introcap.c_str(), introcap.c_str(), "--keys", "0:2,2:space", static_cast<char*>(nullptr));
      ::_exit(98);
    }
    // From the first microseconds to well past the toggles (a few ms).
    ::usleep(static_cast<useconds_t>((round * 397) % 12000));
    ::kill(pid, round % 2 ? SIGINT : SIGTERM);
    // The wait makes sure the child has finished before the folder is read. Its status is not
    // judged, as an early signal can hit the child even before execl.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_EQ(Slurp(dir / "mod"), stored) << "round " << round;
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "mod" || name == "quirn") << "left behind: " << name;
    }
  }
}

}  // namespace
