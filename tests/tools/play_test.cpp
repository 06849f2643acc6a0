// introtool play as a user runs it: to the end through SDL's disk driver
// (which writes what reaches the device), without a sound device, and on a
// terminal (a pseudo-terminal) with its keys and Ctrl+C.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/sound/sound.h"
#include "player/mixer/mixer.h"
#include "support/wav.h"
#include "tests/player/module_builder.h"
#include "tests/temp_folder.h"
#include "tests/waiting.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Four rows of notes on every channel, the fourth row ending the pattern
// (D): one pass is 24 ticks at 272 / 65536 ticks an interrupt, 0.475 s.
constexpr double kPassSeconds = 24 * 65536.0 / 272 / player::kInterruptsPerSecond;

std::vector<uint8_t> ShortSong() {
  testing_support::ModuleRecipe m;
  testing_support::SampleRecipe s;
  s.lengthWords = 3000;
  s.loopStartWords = 100;
  s.loopLengthWords = 2900;
  for (int i = 0; i < 6000; ++i) s.data.push_back(static_cast<uint8_t>((i % 20) < 10 ? 60 : -60));
  m.samples[0] = s;
  std::vector<uint8_t> b = testing_support::BuildModule(m);
  std::fill(b.begin() + 1084, b.begin() + 1084 + 1024, 0);
  for (int row = 0; row < 4; ++row) {
    for (int c = 0; c < 4; ++c) {
      size_t at = 1084 + static_cast<size_t>(row) * 16 + static_cast<size_t>(c) * 4;
      uint16_t period = static_cast<uint16_t>(214 + 60 * c + 20 * row);
      b[at] = static_cast<uint8_t>(period >> 8);
      b[at + 1] = static_cast<uint8_t>(period);
      b[at + 2] = 0x10;
    }
  }
  b[1084 + 3 * 16 + 2] = 0x1D;  // row 3, channel 0: sample 1, effect D
  return b;
}

struct PlayTest : ::testing::Test {
  PlayTest() : dir(testing_support::MakeTempFolder("play-test")) {}
  ~PlayTest() override { fs::remove_all(dir); }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // introtool with standard input not a terminal; its exit status.
  int Run(const std::string& environment, const std::string& args) {
    std::string command = "cd '" + dir.string() + "' && " + environment + " '" RUN_DIR "/introtool' " + args +
                          " </dev/null >/dev/null 2>stderr.txt";
    int rc = std::system(command.c_str());
    std::ifstream in(dir / "stderr.txt");
    err.assign(std::istreambuf_iterator<char>(in), {});
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  fs::path dir;
  std::string err;
};

TEST_F(PlayTest, PlaysThePassesAtTheDevicesPaceAndTheSoundReachesIt) {
  Write("song.mod", ShortSong());
  ASSERT_EQ(Run("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=out.raw", "play song.mod --loops 2"), 0) << err;
  // What the device played: play ends only once both passes have come out
  // of it (the disk driver writes what the device took, at its own pace).
  std::ifstream in(dir / "out.raw", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<int16_t> sound(bytes.size() / 2);
  std::memcpy(sound.data(), bytes.data(), sound.size() * 2);
  EXPECT_GT(static_cast<double>(sound.size()), 2 * kPassSeconds * pc::kSoundRate);
  int peak = 0;
  for (int16_t v : sound) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_GT(peak, 3000) << "the notes sound";

  // It is the sound a render makes, from the song's first sample: compared
  // over the first 90 ms, which are queued before the device starts and so
  // cannot have a gap. Before them the device played its own silence.
  ASSERT_EQ(Run("", "render song.mod --seconds 0.2 --wav song.wav"), 0) << err;
  std::vector<int16_t> rendered;
  uint32_t rate = 0;
  std::string error;
  ASSERT_TRUE(support::ReadWav(dir / "song.wav", &rendered, &rate, &error)) << error;
  auto firstSound = [](const std::vector<int16_t>& v) {
    return static_cast<size_t>(std::find_if(v.begin(), v.end(), [](int16_t x) { return x != 0; }) - v.begin());
  };
  size_t played = firstSound(sound), made = firstSound(rendered);
  ASSERT_LT(made, 100u);
  ASSERT_GE(played, made);
  constexpr size_t kCompared = pc::kSoundRate * 90 / 1000;
  ASSERT_GE(sound.size(), played - made + kCompared);
  ASSERT_GE(rendered.size(), kCompared);
  EXPECT_TRUE(std::equal(rendered.begin(), rendered.begin() + kCompared, sound.begin() + static_cast<long>(played - made)));
  // Two passes and no more: whatever the device played past them (and the
  // filters' last 20 ms) before play closed it, however late, is silence.
  const size_t passesEnd = played - made + static_cast<size_t>((2 * kPassSeconds + 0.02) * pc::kSoundRate);
  int after = 0;
  for (size_t i = passesEnd; i < sound.size(); ++i) after = std::max(after, std::abs(static_cast<int>(sound[i])));
  EXPECT_LT(after, 30) << "sound after the second pass";
}

TEST_F(PlayTest, StatusesForNoDeviceBadOptionsAndBadInput) {
  Write("song.mod", ShortSong());
  EXPECT_EQ(Run("SDL_AUDIODRIVER=nonexistent", "play song.mod"), 69);
  EXPECT_EQ(err.rfind("introtool: no sound device (", 0), 0u) << err;
  EXPECT_NE(err.find("use introtool render FILE -o OUT.wav"), std::string::npos) << err;
  EXPECT_EQ(Run("SDL_AUDIODRIVER=dummy", "play song.mod --device nonsense"), 64);
  EXPECT_EQ(Run("SDL_AUDIODRIVER=dummy", "play song.mod --loops 0"), 64);
  Write("text.txt", std::vector<uint8_t>(2000, 'a'));
  EXPECT_EQ(Run("SDL_AUDIODRIVER=dummy", "play text.txt"), 1);
  EXPECT_EQ(err.rfind("introtool: ", 0), 0u) << err;
  // More than 63 patterns played: the loader refuses it before any sound.
  std::vector<uint8_t> big = ShortSong();
  big[950] = 2;
  big[953] = 63;
  Write("big.mod", big);
  EXPECT_EQ(Run("SDL_AUDIODRIVER=nonexistent", "play big.mod"), 1) << err;
}

// Several files without a terminal: each played in turn with one line that
// names it, one that cannot be played passed over and told, status 1.
// The line's length is info's play time and render's length, one rounding
// for all three (0.475 s is 0:00.5, where the seconds cut down gave 0:00).
TEST_F(PlayTest, SeveralFilesInTurnOneLineEachAndOneWayOfShowingTheLength) {
  Write("song.mod", ShortSong());
  Write("text.txt", std::vector<uint8_t>(2000, 'a'));
  ASSERT_EQ(Run("", "info song.mod"), 0) << err;
  ASSERT_EQ(Run("", "render song.mod -o /dev/null"), 0) << err;
  EXPECT_NE(err.find("rendered 0:00.5 (0."), std::string::npos) << err;
  ASSERT_EQ(Run("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=out.raw", "play song.mod text.txt song.mod"), 1) << err;
  EXPECT_NE(err.find("1/3 song.mod: TEST MODULE, 0:00.5\n"), std::string::npos) << err;
  EXPECT_NE(err.find("introtool: text.txt: "), std::string::npos) << err;
  EXPECT_NE(err.find("(passed over)\n"), std::string::npos) << err;
  EXPECT_NE(err.find("3/3 song.mod: TEST MODULE, 0:00.5\n"), std::string::npos) << err;
  EXPECT_NE(err.find("introtool: 1 of 3 files could not be played"), std::string::npos) << err;
  // Both songs reached the device, one after the other.
  EXPECT_GT(static_cast<double>(fs::file_size(dir / "out.raw")), 2 * 2 * kPassSeconds * pc::kSoundRate);
}

// --loops N of a song whose pass ends plays N passes, also past render's
// default limit (which is for a song that never ends), as a render does:
// the line that names the file says their length (6 passes of 5:44.7),
// not the limit's 30:00.
TEST_F(PlayTest, LoopsPastTheDefaultLimitAsARenderPlaysThem) {
  std::vector<uint8_t> slow = ShortSong();
  slow[1084 + 3 * 16 + 2] = 0x10;  // no D: the pattern's 64 rows
  slow[1084 + 2] = 0x1F;           // F1F on the first row: this player's slowest tick rate
  slow[1084 + 3] = 0x1F;
  Write("slow.mod", slow);
  ASSERT_EQ(Run("", "info slow.mod"), 0) << err;
  ASSERT_EQ(Run("", "render slow.mod --loops 6 -o /dev/null"), 0) << err;
  size_t at = err.find("rendered ");
  ASSERT_NE(at, std::string::npos) << err;
  std::string length = err.substr(at + 9, err.find(' ', at + 9) - at - 9);
  EXPECT_EQ(length.rfind("34:", 0), 0u) << err;
  testing_support::Background play(
      "cd '" + dir.string() + "' && SDL_AUDIODRIVER=dummy exec '" RUN_DIR "/introtool' play slow.mod --loops 6 </dev/null",
      dir / "play.txt");
  auto said = [&] {
    std::ifstream in(dir / "play.txt");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    return text.find("slow.mod: TEST MODULE, " + length + "\n") != std::string::npos;
  };
  EXPECT_TRUE(testing_support::WaitUntil(said)) << "the length " << length;
  kill(play.pid(), SIGTERM);
  EXPECT_EQ(play.Wait(), -1) << "ended by the signal";
}

// introtool play on a pseudo-terminal of its own, in its foreground.
struct TerminalPlay {
  // `diskFile`: SDL's disk driver, writing what the device takes there.
  explicit TerminalPlay(const std::string& module, const std::string& more = "", const std::string& diskFile = "") {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    std::string slaveName = ptsname(master);
    slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    tcgetattr(slave, &before);
    pid = fork();
    if (pid == 0) {
      setsid();
      int tty = open(slaveName.c_str(), O_RDWR);  // the session's terminal
      dup2(tty, 0);
      dup2(tty, 1);
      dup2(tty, 2);
      setenv("SDL_AUDIODRIVER", diskFile.empty() ? "dummy" : "disk", 1);
      if (!diskFile.empty()) setenv("SDL_DISKAUDIOFILE", diskFile.c_str(), 1);
      setenv("LC_ALL", "C", 1);  // the meters in ASCII, a character each
      if (more.empty()) {
        execl(RUN_DIR "/introtool", "introtool", "play", module.c_str(), static_cast<char*>(nullptr));
      } else {
        execl(RUN_DIR "/introtool", "introtool", "play", module.c_str(), more.c_str(), static_cast<char*>(nullptr));
      }
      _exit(127);
    }
  }
  ~TerminalPlay() {
    if (pid > 0 && !exited) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  // Reads what the program shows, waiting up to 50 ms for it.
  void Pump() {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 50) > 0) {
      char buffer[256];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) shown.append(buffer, static_cast<size_t>(n));
    }
  }
  // True once `text` has been shown (since the last Forget), false when
  // it never comes.
  bool WaitFor(const std::string& text) {
    auto until = Clock::now() + testing_support::kPatience;
    while (shown.find(text, from) == std::string::npos) {
      if (Clock::now() > until) return false;
      Pump();
    }
    return true;
  }
  // True once the status line's time heard has come to `seconds` (under a
  // minute), false when it never does.
  bool WaitForTime(double seconds) {
    auto until = Clock::now() + testing_support::kPatience;
    for (;;) {
      size_t slash = shown.rfind("/");
      size_t at = slash == std::string::npos ? slash : shown.rfind("0:", slash);
      if (at != std::string::npos && slash - at == 6 && std::atof(shown.c_str() + at + 2) >= seconds) return true;
      if (Clock::now() > until) return false;
      Pump();
    }
  }
  // What has been shown so far no longer counts for WaitFor.
  void Forget() { from = shown.size(); }
  // Types `keys` and waits for `text` to be shown after them.
  bool TypeAndWaitFor(const std::string& keys, const std::string& text) {
    Forget();
    Type(keys);
    return WaitFor(text);
  }
  void Type(const std::string& keys) { ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
  // The wait status, or -1 when the program never ends.
  int Wait() {
    auto until = Clock::now() + testing_support::kPatience;
    int status = 0;
    while (Clock::now() < until) {
      Pump();
      if (waitpid(pid, &status, WNOHANG) == pid) {
        exited = true;
        return status;
      }
    }
    return -1;
  }
  bool ModesRestored() {
    termios after{};
    tcgetattr(slave, &after);
    return after.c_lflag == before.c_lflag && after.c_cc[VMIN] == before.c_cc[VMIN];
  }
  int master = -1, slave = -1;
  pid_t pid = -1;
  bool exited = false;
  termios before{};
  std::string shown;
  size_t from = 0;
};

TEST(PlayOnATerminal, SpacePausesAndQStopsWithTheTerminalRestored) {
  // The shipped tune in its stored form: 84 s, far longer than the test.
  TerminalPlay play(RUN_DIR "/mod");
  ASSERT_GT(play.pid, 0);
  ASSERT_TRUE(play.WaitFor("pos ")) << play.shown;
  play.Type(" ");
  ASSERT_TRUE(play.WaitFor("paused")) << play.shown;
  EXPECT_FALSE(play.ModesRestored()) << "keys are read one at a time without echo while it plays";
  play.Type(" q");
  int status = play.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status << play.shown;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(play.ModesRestored());
}

// Every key, each seen on the status line: n / p move between the files,
// f / b and the arrows between the order positions (from the first to the
// second and back), l loops, 1 to 4 mute a channel, + / - the gain by 1 dB
// from --gain's, h the keys.
TEST(PlayOnATerminal, TheKeysMoveMuteLoopAndChangeTheGain) {
  TerminalPlay play(RUN_DIR "/mod", RUN_DIR "/mod");
  ASSERT_GT(play.pid, 0);
  const std::pair<const char*, const char*> steps[] = {
      {"", "1/2 pos 0/"},
      {"n", "2/2 pos 0/"},
      {"p", "1/2 pos 0/"},
      {"f", "pos 1/"},
      {"b", "pos 0/"},
      {"\x1b[C", "pos 1/"},
      {"\x1b[D", "pos 0/"},
      {"l", " loop"},
      {"2", "x"},
      {"+", " +1dB"},
      {"--", " -1dB"},
      {"h", "keys: Space pause, n / p next / previous file"},
  };
  for (const auto& [keys, text] : steps) {
    ASSERT_TRUE(play.TypeAndWaitFor(keys, text)) << "after '" << keys << "': " << play.shown.substr(play.from);
  }
  play.Forget();
  ASSERT_TRUE(play.WaitFor("] -1dB loop")) << play.shown.substr(play.from);
  std::string line = play.shown.substr(play.shown.rfind('\r'));
  size_t meters = line.find(" [") + 1;  // (the line ends with ESC [ K)
  ASSERT_NE(meters, 0u) << line;
  EXPECT_EQ(line[meters + 2], 'x') << "channel 2 shown muted: " << line;
  EXPECT_NE(line[meters + 1], 'x') << line;
  play.Type("q");
  int status = play.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status << play.shown;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(play.ModesRestored());
}

// Muted, a channel's voice is skipped by the mixer: with all four muted
// what the device plays is silence, once the sound made before the keys
// (at most 100 ms of it) has been played.
TEST(PlayOnATerminal, FourChannelsMutedAreSilence) {
  fs::path dir = testing_support::MakeTempFolder("play-mute-test");
  {
    TerminalPlay play(RUN_DIR "/mod", "", (dir / "out.raw").string());
    ASSERT_GT(play.pid, 0);
    ASSERT_TRUE(play.WaitForTime(0.5)) << play.shown;
    ASSERT_TRUE(play.TypeAndWaitFor("1234", "[xxxx]")) << play.shown.substr(play.from);
    // Until the time heard is well past the keys' and the queue's.
    ASSERT_TRUE(play.WaitForTime(1.3)) << play.shown.substr(play.from);
    play.Type("q");
    int status = play.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status << play.shown;
  }
  std::ifstream in(dir / "out.raw", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<int16_t> sound(bytes.size() / 2);
  std::memcpy(sound.data(), bytes.data(), sound.size() * 2);
  fs::remove_all(dir);
  int before = 0, after = 0;
  const size_t tail = pc::kSoundRate * 3 / 10;
  ASSERT_GT(sound.size(), 2 * tail);
  for (size_t i = 0; i < sound.size(); ++i) {
    int v = std::abs(static_cast<int>(sound[i]));
    (i + tail < sound.size() ? before : after) = std::max(i + tail < sound.size() ? before : after, v);
  }
  EXPECT_GT(before, 3000) << "the tune sounds before the keys";
  EXPECT_LT(after, 30) << "sound with every channel muted";
}

TEST(PlayOnATerminal, CtrlCEndsItByTheSignalWithTheTerminalRestored) {
  TerminalPlay play(RUN_DIR "/mod");
  ASSERT_GT(play.pid, 0);
  ASSERT_TRUE(play.WaitFor("pos ")) << play.shown;
  play.Type("\x03");  // the terminal's interrupt character
  int status = play.Wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << status << play.shown;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE(play.ModesRestored());
}

}  // namespace
