// introtool as a user runs it: toggle, info, pack and render on module files
// the test writes.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "tests/temp_folder.h"
#include "tests/waiting.h"
#include "platform/sound/sound.h"
#include "player/loader/scramble.h"
#include "player/mixer/mixer.h"
#include "support/wav.h"
#include "tests/intro/intro_files.h"
#include "tests/player/module_builder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::BuildModule;
using testing_support::ModuleRecipe;
using testing_support::SampleRecipe;

// A file that can't be opened gives an empty vector, so two missing files would compare equal. The
// tests therefore check the exit status, and often a size, before they rely on the bytes.
std::vector<uint8_t> Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct IntroToolTest : ::testing::Test {
  IntroToolTest() {
    dir = testing_support::MakeTempFolder("introtool-test");
  }
  ~IntroToolTest() override { fs::remove_all(dir); }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
  }
  int Run(const std::string& args, const std::string& environment = "") {
    std::string command =
        "cd '" + dir.string() + "' && " + environment + " '" RUN_DIR "/introtool' " + args + " >stdout.txt 2>stderr.txt";
    int rc = std::system(command.c_str());
    out = std::string(reinterpret_cast<const char*>(Slurp(dir / "stdout.txt").data()), Slurp(dir / "stdout.txt").size());
    auto e = Slurp(dir / "stderr.txt");
    err.assign(e.begin(), e.end());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  static ModuleRecipe Tune() {
    ModuleRecipe m;
    m.songLength = 2;
    m.orders = {0, 1};
    SampleRecipe s;
    s.lengthWords = 3000;  // the file then passes the 6400 scrambled bytes
    s.volume = 64;
    s.loopStartWords = 100;
    s.loopLengthWords = 2900;
    for (int i = 0; i < 6000; ++i) s.data.push_back(static_cast<uint8_t>((i % 20) < 10 ? 60 : -60));
    m.samples[0] = s;
    return m;
  }
  // Tune() with its two patterns cleared and a note of sample 1 on every
  // channel every 16 rows.
  static std::vector<uint8_t> TuneBytes() {
    std::vector<uint8_t> b = BuildModule(Tune());
    for (size_t i = 1084; i < 1084 + 2048; ++i) b[i] = 0;
    for (int pattern = 0; pattern < 2; ++pattern) {
      for (int row = 0; row < 64; row += 16) {
        for (int c = 0; c < 4; ++c) {
          size_t at = 1084 + static_cast<size_t>(pattern) * 1024 + static_cast<size_t>(row) * 16 + static_cast<size_t>(c) * 4;
          uint16_t period = static_cast<uint16_t>(214 + 60 * c);
          b[at] = static_cast<uint8_t>(period >> 8);
          b[at + 1] = static_cast<uint8_t>(period);
          b[at + 2] = 0x10;
        }
      }
    }
    return b;
  }
  fs::path dir;
  std::string out, err;
};

// Scrambling is its own inverse: the first toggle must match ScrambleBytes applied to the plain
// file, and the second must bring the plain file back. A refused file has to keep its bytes.
TEST_F(IntroToolTest, ToggleTwiceRestoresAndAShortFileIsRefused) {
  std::vector<uint8_t> plain = BuildModule(Tune());
  Write("m.mod", plain);
  ASSERT_EQ(Run("toggle m.mod"), 0) << err;
  std::vector<uint8_t> stored = Slurp(dir / "m.mod");
  std::vector<uint8_t> expected = plain;
  player::ScrambleBytes(expected.data(), static_cast<uint32_t>(expected.size()));
  EXPECT_EQ(stored, expected);
  ASSERT_EQ(Run("toggle m.mod"), 0);
  EXPECT_EQ(Slurp(dir / "m.mod"), plain);
  Write("short", std::vector<uint8_t>(100, 1));
  EXPECT_NE(Run("toggle short"), 0);
  EXPECT_NE(err.find("short: too short to be a module (100 bytes"), std::string::npos) << err;
  EXPECT_EQ(Slurp(dir / "short"), std::vector<uint8_t>(100, 1));
  EXPECT_NE(Run("toggle missing"), 0);
  // In these tests 64 is the status for a command line the tool can't accept, and 74 the one for
  // an output it can't write.
  EXPECT_EQ(Run("nosuchcommand"), 64);
}

TEST_F(IntroToolTest, InfoDescribesAndWarns) {
  Write("clean.mod", BuildModule(Tune()));
  ASSERT_EQ(Run("info clean.mod"), 0) << err;
  EXPECT_NE(out.find("31 samples"), std::string::npos) << out;
  EXPECT_NE(out.find("song length:     2"), std::string::npos) << out;
  EXPECT_NE(out.find("2 stored, 2 loaded"), std::string::npos) << out;
  // The recipe's loop in words, doubled to bytes: 100 * 2 = 200 and (100 + 2900) * 2 = 6000.
  EXPECT_NE(out.find("loop 200..6000"), std::string::npos) << out;
  EXPECT_EQ(out.find("warning"), std::string::npos) << out;

  // Collects several oddities in one module, each of which has to bring its own warning. The clean
  // module above must give none, which shows that the warnings come from these changes.
  ModuleRecipe odd = Tune();
  odd.signature = "FLT4";
  odd.samples[1].lengthWords = 10;
  odd.samples[1].volume = 80;
  // The 15-sample layout has a header of 20 + 15 * 30 + 2 + 128 = 600 bytes, so its pattern 0
  // starts at 600. Offset 602 is then the effect byte of the first cell and 606 that of the
  // second, each followed by its parameter.
  std::vector<uint8_t> bytes = BuildModule(odd);
  // An E effect and a speed command in pattern 0.
  bytes[600 + 2] = 0x0E;
  bytes[600 + 3] = 0x01;
  bytes[600 + 6] = 0x0F;
  bytes[600 + 7] = 0x06;
  Write("odd.mod", bytes);
  // FLT4 is refused by name unless the file is taken as plain as it is.
  ASSERT_EQ(Run("info --plain odd.mod"), 0) << err;
  for (const char* w : {"15-sample layout", "volume 80", "effect E", "effect F with a parameter below 20h"}) {
    EXPECT_NE(out.find(w), std::string::npos) << w << "\n" << out;
  }
  // The same clean module in its scrambled form must be read without a warning when the option
  // says what it is.
  std::vector<uint8_t> stored = BuildModule(Tune());
  player::ScrambleBytes(stored.data(), static_cast<uint32_t>(stored.size()));
  Write("mod", stored);
  ASSERT_EQ(Run("info --scrambled mod"), 0) << err;
  EXPECT_EQ(out.find("warning"), std::string::npos) << out;
}

TEST_F(IntroToolTest, PackWritesTheStoredFormOnlyForALoadableModule) {
  std::vector<uint8_t> plain = BuildModule(Tune());
  Write("tune.mod", plain);
  ASSERT_EQ(Run("pack tune.mod mod"), 0) << err;
  std::vector<uint8_t> stored = Slurp(dir / "mod");
  ASSERT_GE(stored.size(), 6401u) << "padded to the scrambled region";
  // Scrambling the packed file again undoes it, so it can be compared with the plain module.
  player::ScrambleBytes(stored.data(), static_cast<uint32_t>(stored.size()));
  // If pack made the file longer, the added bytes must be zeros, which is what resize appends
  // here.
  plain.resize(stored.size(), 0);
  EXPECT_EQ(stored, plain);

  ModuleRecipe tooBig = Tune();
  tooBig.songLength = 2;
  // Position 63 calls for 64 patterns, and those alone take 64 * 1024 = 65536 bytes. The refusal
  // must come without leaving an output file.
  tooBig.orders = {0, 63};
  Write("big.mod", BuildModule(tooBig));
  EXPECT_NE(Run("pack big.mod out"), 0);
  EXPECT_NE(err.find("refuses"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(IntroToolTest, RenderRawGivesOneMixedValuePerInterruptAndRepeats) {
  Write("tune.mod", TuneBytes());
  ASSERT_EQ(Run("render tune.mod --device dac:0x378 --seconds 2 --raw a.raw"), 0) << err;
  ASSERT_EQ(Run("render tune.mod --device dac:0x378 --seconds 2 --raw b.raw"), 0) << err;
  std::vector<uint8_t> a = Slurp(dir / "a.raw");
  EXPECT_EQ(a, Slurp(dir / "b.raw"));
  int moving = 0;
  // A raw file holds 16-bit values, low byte first, and silence is 512. The loop counts the values
  // that differ from it, to show that the notes reach the output.
  for (size_t i = 0; i + 1 < a.size(); i += 2) moving += (a[i] | (a[i + 1] << 8)) != 512;
  EXPECT_GT(moving, 1000) << "the notes sound";
  // Half the byte count is the number of values, one per interrupt, so two seconds must give twice
  // the interrupt rate.
  EXPECT_NEAR(static_cast<double>(a.size()) / 2, 2 * player::kInterruptsPerSecond, 2);
  // An empty song stays at 512.
  Write("silent.mod", BuildModule(ModuleRecipe{}));
  ASSERT_EQ(Run("render silent.mod --seconds 0.5 --raw s.raw"), 0) << err;
  std::vector<uint8_t> s = Slurp(dir / "s.raw");
  ASSERT_GT(s.size(), 1000u);
  for (size_t i = 0; i < s.size(); i += 2) ASSERT_EQ(s[i] | (s[i + 1] << 8), 512) << i;
  EXPECT_NE(Run("render tune.mod --device nonsense --raw x"), 0);
  EXPECT_NE(Run("render tune.mod"), 0) << "needs --wav or --raw";
}

TEST_F(IntroToolTest, RenderOnePassOfTheSongByDefault) {
  Write("tune.mod", BuildModule(Tune()));
  ASSERT_EQ(Run("render tune.mod --raw one.raw"), 0) << err;
  ASSERT_EQ(Run("render tune.mod --loops 2 --raw two.raw"), 0) << err;
  // Two patterns of 64 rows at 6 ticks a row and 272/65536 ticks a sample,
  // up to the row tick that starts the song again.
  double pass = 2 * 64 * 6 * 65536.0 / 272;
  // A pass is 768 ticks * 65536 / 272, about 185043 values. The extra 1 is the tick that starts
  // the song again; it is counted once per render and not once per pass, so two passes give 2 *
  // pass + 1.
  EXPECT_NEAR(static_cast<double>(Slurp(dir / "one.raw").size()) / 2, pass + 1, 2);
  EXPECT_NEAR(static_cast<double>(Slurp(dir / "two.raw").size()) / 2, 2 * pass + 1, 2);
}

}  // namespace

namespace {

// Renders one second through each device twice. The two files must be identical byte for byte, so
// nothing in the output may depend on the time or on the run.
TEST_F(IntroToolTest, RenderWavThroughEveryDeviceIsAudibleCleanAndRepeatable) {
  Write("tune.mod", TuneBytes());
  for (const char* device : {"sb", "speaker", "dac:0x378", "lpt:0x278"}) {
    std::string args = std::string("render tune.mod --seconds 1 --device ") + device + " --wav ";
    ASSERT_EQ(Run(args + "a.wav"), 0) << device << ": " << err;
    ASSERT_EQ(Run(args + "b.wav"), 0) << device;
    EXPECT_EQ(Slurp(dir / "a.wav"), Slurp(dir / "b.wav")) << device;
    std::vector<int16_t> sound;
    uint32_t rate = 0;
    std::string error;
    ASSERT_TRUE(support::ReadWav(dir / "a.wav", &sound, &rate, &error)) << error;
    EXPECT_EQ(rate, pc::kSoundRate);
    EXPECT_NEAR(static_cast<double>(sound.size()), pc::kSoundRate, 10) << device;
    // The peak and the mean are enough to judge the sound: a silent render fails the lower bound,
    // a sample at either 16-bit limit fails the upper one, and a constant offset shows in the
    // mean.
    int peak = 0;
    double mean = 0;
    for (int16_t v : sound) {
      peak = std::max(peak, std::abs(static_cast<int>(v)));
      mean += v;
    }
    mean /= static_cast<double>(sound.size());
    EXPECT_GT(peak, 1000) << device << ": audible";
    EXPECT_LT(peak, 32767) << device << ": no clipping";
    EXPECT_LT(std::abs(mean), 300) << device << ": no DC";
  }
}

}  // namespace

namespace {

TEST_F(IntroToolTest, RenderRefusesBadOptionsAndUnwritableOutputsBeforeItWorks) {
  Write("tune.mod", TuneBytes());
  fs::create_directory(dir / "sub");
  // The first thirteen cases are option errors with status 64: values that are not plain decimals
  // or are out of range, --gain or --normalize without --wav, both of them together, an unknown
  // device, and two outputs at once. The last two have valid options but an output that can't be
  // written, so they give 74.
  const std::pair<const char*, int> cases[] = {
      {"--seconds nan --raw o.raw", 64},
      {"--seconds 0x10 --raw o.raw", 64},
      {"--seconds inf --raw o.raw", 64},
      {"--seconds 1s --raw o.raw", 64},
      {"--max-seconds -inf --raw o.raw", 64},
      {"--loops 0x2 --raw o.raw", 64},
      {"--gain 41 --wav o.wav", 64},
      {"--gain 1e --wav o.wav", 64},
      {"--gain 3 --raw o.raw", 64},
      {"--normalize --raw o.raw", 64},
      {"--normalize --gain 1 --wav o.wav", 64},
      {"--device nonsense --raw o.raw", 64},
      {"--wav o.wav --raw o.raw", 64},
      {"--wav missing/o.wav", 74},
      {"--raw sub", 74},
  };
  for (const auto& [args, status] : cases) {
    EXPECT_EQ(Run(std::string("render tune.mod ") + args), status) << args << "\n" << err;
    // The tool must not report a finished render, which shows that the refusal came first and no
    // time was spent on sound that could not be saved.
    EXPECT_EQ(err.find("rendered"), std::string::npos) << args << ": refused before the render";
    EXPECT_FALSE(fs::exists(dir / "o.raw") || fs::exists(dir / "o.wav")) << args;
  }
  // A valid length does not change the outcome, and the error names the path as the user typed it.
  EXPECT_EQ(Run("render tune.mod --seconds 1 --wav missing/o.wav"), 74);
  EXPECT_NE(err.find("missing/o.wav"), std::string::npos) << err;
}

// A DAC whose ports include one of the machine's own devices' would take
// that port from it (the timer's or the interrupt controller's, and the
// player's interrupts stop): refused at once in every command that plays.
TEST_F(IntroToolTest, ADeviceOnThePortsOfTheMachinesOwnDevicesIsRefusedAtOnce) {
  Write("tune.mod", TuneBytes());
  fs::create_directory(dir / "out");
  const std::pair<const char*, const char*> cases[] = {
      {"lpt:0x1E", "port 0x20 of the interrupt controller"},
      {"lpt:0x20", "ports 0x20-0x21 of the interrupt controller"},
      {"lpt:0x3F", "ports 0x40-0x41 of the timer"},
      {"lpt:0x40", "ports 0x40-0x42 of the timer"},
      {"lpt:0x5F", "port 0x60 of the keyboard controller"},
      {"lpt:0x3D8", "port 0x3DA of the VGA's status register"},
      {"dac:0x3C8", "port 0x3C8 of the VGA's DAC"},
      {"dac:0x226", "port 0x226 of the Sound Blaster"},
  };
  for (const auto& [device, named] : cases) {
    for (const std::string command : {"render tune.mod --seconds 1 --wav o.wav", "render tune.mod --out-dir out",
                                      "play tune.mod"}) {
      std::string args = command + " --device " + device;
      EXPECT_EQ(Run(args), 64) << args << "\n" << err;
      EXPECT_NE(err.find(std::string("device '") + device + "'"), std::string::npos) << args << "\n" << err;
      EXPECT_NE(err.find(named), std::string::npos) << args << "\n" << err;
    }
    EXPECT_FALSE(fs::exists(dir / "o.wav")) << device;
    EXPECT_TRUE(fs::is_empty(dir / "out")) << device;
  }
  ASSERT_EQ(Run("render tune.mod --seconds 1 --device lpt:0x3FD --wav o.wav"), 0) << err;
}

TEST_F(IntroToolTest, RenderSaysWhenALimitCutsTheSong) {
  ModuleRecipe one = Tune();
  one.songLength = 1;
  one.orders = {0};
  Write("one.mod", BuildModule(one));
  // One pattern of 64 rows at 6 ticks a row: 384 * 65536 / 272 is about 92521 values, plus the one
  // that starts the song again.
  double pass = 64 * 6 * 65536.0 / 272 + 1;  // interrupts
  // A raw value takes two bytes, so half the file size is the number of interrupts rendered.
  auto values = [&](const char* name) { return static_cast<double>(Slurp(dir / name).size()) / 2; };
  // With no limit given, the render ends with the song, so it must not claim that it was stopped.
  ASSERT_EQ(Run("render one.mod --raw a.raw"), 0) << err;
  EXPECT_EQ(err.find("stopped"), std::string::npos) << err;
  ASSERT_EQ(Run("render one.mod --max-seconds 2 --raw b.raw"), 0) << err;
  EXPECT_NE(err.find("render stopped at the 0:02 limit before the song's end; raise --max-seconds"), std::string::npos)
      << err;
  EXPECT_NEAR(values("b.raw"), 2 * player::kInterruptsPerSecond, 1);
  // This cut comes from --seconds, so the message names that option and keeps the fraction of a
  // second, where the one above advises raising --max-seconds.
  ASSERT_EQ(Run("render one.mod --seconds 1.5 --raw c.raw"), 0) << err;
  EXPECT_NE(err.find("render stopped at 0:01.5 (--seconds) before the song's end"), std::string::npos) << err;
  // Counts are decimal: 010 is ten passes, not eight.
  ASSERT_EQ(Run("render one.mod --loops 010 --raw d.raw"), 0) << err;
  // Ten passes are 10 * 92521.4 + 1, about 925215 values; reading 010 as octal would give about
  // 740172. The 1 is taken off before multiplying because the restart tick counts once.
  EXPECT_NEAR(values("d.raw"), 10 * (pass - 1) + 1, 2);
}

TEST_F(IntroToolTest, RenderGainAndNormalizeScaleTheWav) {
  Write("tune.mod", TuneBytes());
  auto read = [&](const char* name) {
    std::vector<int16_t> s;
    uint32_t rate = 0;
    std::string error;
    EXPECT_TRUE(support::ReadWav(dir / name, &s, &rate, &error)) << error;
    return s;
  };
  const std::string render = "render tune.mod --seconds 1 --wav ";
  ASSERT_EQ(Run(render + "plain.wav"), 0) << err;
  EXPECT_NE(err.find(" dBFS"), std::string::npos) << "the peak: " << err;
  ASSERT_EQ(Run(render + "zero.wav --gain 0"), 0) << err;
  // A gain of 0 dB must change nothing, so the files are compared whole and not within a
  // tolerance.
  EXPECT_EQ(Slurp(dir / "zero.wav"), Slurp(dir / "plain.wav"));
  std::vector<int16_t> plain = read("plain.wav");

  // A gain of -6.0206 dB is a factor of 10^(-6.0206 / 20), very nearly 0.5. The tolerance of 1
  // below leaves room for rounding to whole samples.
  ASSERT_EQ(Run(render + "half.wav --gain -6.0206"), 0) << err;
  std::vector<int16_t> half = read("half.wav");
  ASSERT_EQ(half.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) ASSERT_NEAR(half[i], plain[i] / 2.0, 1) << i;

  ASSERT_EQ(Run(render + "n1.wav --normalize"), 0) << err;
  EXPECT_NE(err.find("peak -1.0 dBFS"), std::string::npos) << err;
  ASSERT_EQ(Run(render + "n2.wav --normalize"), 0) << err;
  EXPECT_EQ(Slurp(dir / "n1.wav"), Slurp(dir / "n2.wav"));
  int peak = 0;
  for (int16_t v : read("n1.wav")) peak = std::max(peak, std::abs(static_cast<int>(v)));
  // One dB below full scale is a factor of about 0.891251, and 32768 * 0.891251 rounds to 29205.
  EXPECT_NEAR(peak, 29205, 1);

  ASSERT_EQ(Run(render + "loud.wav --gain 40"), 0) << err;
  size_t over = 0;
  // A gain of 40 dB is a factor of 100. A sample of 327 becomes 32700 and still fits, while 328
  // becomes 32800 and clips; -328 passes the lower limit in the same way.
  for (int16_t v : plain) over += std::abs(static_cast<int>(v)) * 100 > 32767;
  // Without a clipped sample the checks below would prove nothing.
  ASSERT_GT(over, 0u);
  EXPECT_NE(err.find("warning: " + std::to_string(over) + " samples clipped"), std::string::npos) << over << " " << err;
  // Samples that fit stay off both limits, so the count at the limits must equal the count of
  // clipped ones. A wrapped value would land somewhere in between and be missed here.
  size_t atLimits = 0;
  for (int16_t v : read("loud.wav")) atLimits += v == 32767 || v == -32768;
  EXPECT_EQ(atLimits, over) << "saturated, not wrapped";
}

// A sound file decoded back with libsndfile: its samples and its format.
struct Decoded {
  std::vector<int16_t> samples;
  int format = 0;
  int rate = 0;
  int channels = 0;
};
Decoded Decode(const fs::path& path) {
  Decoded d;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
  if (!f) return d;
  d.format = info.format;
  d.rate = info.samplerate;
  d.channels = info.channels;
  // A streamed FLAC does not say its length: read to the end.
  int16_t piece[4096];
  for (sf_count_t n; (n = sf_read_short(f, piece, 4096)) > 0;) d.samples.insert(d.samples.end(), piece, piece + n);
  sf_close(f);
  return d;
}

// Every format by its extension (in any case) or by --format: FLAC's
// samples are the WAV's; the lossy ones are close to it; each is the same
// bytes again; a stream (here standard output) decodes to the same.
TEST_F(IntroToolTest, RenderWritesEachFormatItsExtensionNames) {
  Write("tune.mod", TuneBytes());
  const std::string render = "render tune.mod --seconds 2 ";
  ASSERT_EQ(Run(render + "--wav ref.wav"), 0) << err;
  std::vector<int16_t> ref = Decode(dir / "ref.wav").samples;
  ASSERT_NEAR(static_cast<double>(ref.size()), 2.0 * pc::kSoundRate, 1);
  struct Case {
    const char* out;
    int format;
    bool lossless;
  };
  const Case cases[] = {
      {"o.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
      {"o.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
      {"O.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
      {"o.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
      {"o.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    ASSERT_EQ(Run(render + "-o " + c.out), 0) << err;
    std::vector<uint8_t> first = Slurp(dir / c.out);
    ASSERT_EQ(Run(render + "--output " + c.out), 0) << err;
    EXPECT_EQ(Slurp(dir / c.out), first) << "the same bytes again";
    Decoded d = Decode(dir / c.out);
    EXPECT_EQ(d.format, c.format);
    EXPECT_EQ(d.rate, pc::kSoundRate);
    EXPECT_EQ(d.channels, 1);
    if (c.lossless) {
      EXPECT_EQ(d.samples, ref);
      continue;
    }
    // Lossy: as long (Opus pads its last frame) and, at the lag that
    // matches best (a decoder may keep some of its delay), near the sound.
    ASSERT_GE(d.samples.size(), ref.size());
    ASSERT_LE(d.samples.size(), ref.size() + pc::kSoundRate / 50);
    double best = 1e300, signal = 0;
    const size_t from = ref.size() / 2, window = 4800;
    for (size_t i = from; i < from + window; ++i) signal += static_cast<double>(ref[i]) * ref[i];
    for (size_t lag = 0; lag < 1024; ++lag) {
      double noise = 0;
      for (size_t i = from; i < from + window; ++i) {
        double e = static_cast<double>(d.samples[i + lag]) - ref[i];
        noise += e * e;
      }
      best = std::min(best, noise);
    }
    EXPECT_LT(best, signal / 10) << "at least 10 dB above the coding's noise (a perceptual coder's, on a square wave)";
  }
  // A stream: the FLAC encoder cannot go back to its header, and what it
  // wrote still decodes to the WAV's samples; --format names it.
  ASSERT_EQ(Run(render + "-o - --format flac"), 0) << err;
  std::filesystem::rename(dir / "stdout.txt", dir / "stream.flac");
  EXPECT_EQ(Decode(dir / "stream.flac").samples, ref);
  // --format over the name's extension.
  ASSERT_EQ(Run(render + "-o named.wav --format ogg"), 0) << err;
  EXPECT_EQ(Decode(dir / "named.wav").format, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  // And a batch: NAME.EXT.
  fs::create_directory(dir / "out");
  ASSERT_EQ(Run("render tune.mod --seconds 2 --out-dir out --format flac"), 0) << err;
  EXPECT_EQ(Decode(dir / "out" / "tune.flac").samples, ref);
}

// A format render cannot write, and the options that go without each
// other, are refused by name before any work, with what it can write.
TEST_F(IntroToolTest, RenderRefusesAFormatItCannotWriteBeforeAnyWork) {
  Write("tune.mod", TuneBytes());
  fs::create_directory(dir / "out");
  const std::pair<const char*, const char*> cases[] = {
      {"-o o.mp3", "o.mp3: render cannot write mp3 files; it writes wav, flac, ogg (Ogg Vorbis), opus"},
      {"-o o.raw", "o.raw: render cannot write raw files"},
      {"-o o.wav --format mp3", "render cannot write mp3 files; --format takes wav, flac, ogg (Ogg Vorbis), opus"},
      {"--out-dir out --format aiff", "render cannot write aiff files"},
      {"--format flac", "--format goes with -o OUT or --out-dir DIR"},
      {"--wav o.wav --format flac", "--format"},
      {"--raw o.raw --format flac", "--format"},
      {"-o o.wav --wav o.wav", "--wav"},
      {"-o o.wav --out-dir out", "-o"},
      {"", "render needs an output: -o OUT"},
  };
  for (const auto& [args, message] : cases) {
    EXPECT_EQ(Run(std::string("render tune.mod ") + args), 64) << args << "\n" << err;
    EXPECT_NE(err.find(message), std::string::npos) << args << "\n" << err;
    EXPECT_EQ(err.find("rendered"), std::string::npos) << args << ": refused before the render";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4) << args << ": nothing written";
    EXPECT_TRUE(fs::is_empty(dir / "out")) << args;
  }
}

// --loops N plays N passes, also past the default limit, which is for a
// song that never ends; a --max-seconds given holds for them all. A WAV of
// more passes than it holds is refused before the render.
TEST_F(IntroToolTest, RenderLoopsPlayEveryPassAskedFor) {
  ModuleRecipe slow = Tune();
  slow.songLength = 2;
  slow.orders = {0, 0};
  std::vector<uint8_t> bytes = BuildModule(slow);
  bytes[1084 + 2] = 0x0F;  // F1F on the first row: this player's slowest tick rate
  bytes[1084 + 3] = 0x1F;
  Write("slow.mod", bytes);
  ASSERT_EQ(Run("info slow.mod"), 0) << err;
  ASSERT_NE(out.find("play time:       11:29"), std::string::npos) << "a pass of 11:29\n" << out;
  auto rendered = [&] {
    size_t at = err.find(" s) in ");
    at = at == std::string::npos ? at : err.rfind('(', at);
    return at == std::string::npos ? 0.0 : std::stod(err.substr(at + 1));
  };
  ASSERT_EQ(Run("render slow.mod -o /dev/null"), 0) << err;
  double pass = rendered();
  ASSERT_GT(pass, 680);
  ASSERT_LT(pass, 700);
  ASSERT_EQ(Run("render slow.mod --loops 3 -o /dev/null"), 0) << err;
  EXPECT_NEAR(rendered(), 3 * pass, 0.1);
  EXPECT_EQ(err.find("stopped"), std::string::npos) << err;
  ASSERT_EQ(Run("render slow.mod --loops 3 --max-seconds 1800 -o /dev/null"), 0) << err;
  EXPECT_NEAR(rendered(), 1800, 0.1);
  EXPECT_NE(err.find("render stopped at the 30:00 limit before the song's end"), std::string::npos) << err;
  EXPECT_EQ(Run("render slow.mod --loops 100 -o o.wav"), 64) << err;
  EXPECT_NE(err.find("slow.mod: 100 passes play more than a WAV file holds (12:25:39.2); write FLAC"), std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists(dir / "o.wav"));
}

// Inputs and outputs that are not plain files, for every command that
// reads or writes one: refused at once (nothing waits on a FIFO), or written
// where they point (links, FIFOs, standard output), and nothing else changes.
TEST_F(IntroToolTest, HostileInputsAndOutputsOfEveryCommand) {
  Write("song.mod", TuneBytes());
  Write("text.txt", {'H', 'I'});
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);  // no writer, no reader
  fs::create_directory(dir / "folder");
  {
    std::ofstream sparse(dir / "huge.mod", std::ios::binary);
    // Seeking alone does not make a file longer. The single byte put at offset 64 MiB - 1 gives it
    // the 67108864 bytes that the messages below must state.
    sparse.seekp((64 << 20) - 1);
    sparse.put('\0');  // 64 MiB, mostly a hole
  }
  // An input that is refused gives status 1 and an output that can't be written gives 74, and the
  // message has to say why.
  const struct {
    const char* args;
    int status;
    const char* said;
  } inputs[] = {
      {"info pipe", 1, "it is a FIFO"},
      {"toggle pipe", 1, "it is a FIFO"},
      {"pack pipe out.mod", 1, "it is a FIFO"},
      {"render pipe --wav out.wav", 1, "it is a FIFO"},
      {"encode-text pipe out.q", 1, "it is a FIFO"},
      {"compose pipe out.mod", 1, "it is a FIFO"},
      {"info folder", 1, "it is a folder"},
      {"info huge.mod", 1, "67108864 bytes, more than"},
      {"toggle huge.mod", 1, "67108864 bytes, more than"},
      {"pack song.mod folder", 74, "is a folder"},
      {"render song.mod --wav missing/out.wav", 74, "missing does not exist"},
      {"encode-text text.txt folder", 74, "is a folder"},
  };
  // The pipe has no writer, so a command that opened it in the ordinary way would wait here
  // forever instead of returning its status.
  for (const auto& c : inputs) {
    EXPECT_EQ(Run(c.args), c.status) << c.args << ": " << err;
    EXPECT_NE(err.find(c.said), std::string::npos) << c.args << ": " << err;
  }
  // Raw bytes of an input are never echoed to the terminal.
  Write("bad.score", {'t', 'i', 't', 'l', 'e', ' ', 'x', '\n', 0xFF, 0x1B, '[', '3', '1', 'm', '\n'});
  // The bad line holds the byte FFh and an escape sequence that would colour the terminal. The
  // message must show both as visible \x codes, and err must not contain the escape byte itself.
  EXPECT_EQ(Run("compose bad.score out.mod"), 1);
  EXPECT_NE(err.find("\\xFF\\x1B[31m"), std::string::npos) << err;
  EXPECT_EQ(err.find('\x1B'), std::string::npos) << err;

  // Outputs through a link, into a FIFO and to standard output.
  fs::create_symlink("real.q", dir / "link.q");
  // The link points at a file that does not exist yet, so the encoder has to create real.q and
  // keep the link.
  ASSERT_EQ(Run("encode-text text.txt link.q"), 0) << err;
  EXPECT_TRUE(fs::is_symlink(dir / "link.q"));
  EXPECT_EQ(Slurp(dir / "real.q").size(), 3u);
  // A dash stands for standard input when decoding, and for standard output when it is the output
  // of the encoder below. What is printed there must equal the bytes written through the link.
  ASSERT_EQ(Run("decode-text - <real.q"), 0) << err;
  EXPECT_EQ(out, "HI\n");
  ASSERT_EQ(Run("encode-text text.txt -"), 0) << err;
  const std::vector<uint8_t> encoded = Slurp(dir / "real.q");
  EXPECT_EQ(out, std::string(encoded.begin(), encoded.end()));
  // The render and cat have to run at the same time, because each end of a FIFO waits for the
  // other. The background part has its own shell, whose cd does not affect the foreground, hence
  // the second cd.
  ASSERT_EQ(Run("render song.mod --seconds 0.5 --wav pipe & cd '" + dir.string() + "' && cat pipe >fromfifo.wav; wait"), 0)
      << err;
  // A 44-byte header and then half a second of sound: 24000 samples of two bytes each.
  EXPECT_NEAR(static_cast<double>(Slurp(dir / "fromfifo.wav").size()), 44 + 2 * 24000, 4);
  EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
  // An exact list, so it also shows that the refused commands made no out.mod, out.wav or out.q.
  // The files stdout.txt and stderr.txt come from Run itself.
  EXPECT_EQ(left, (std::set<std::string>{"bad.score", "folder", "fromfifo.wav", "huge.mod", "link.q", "pipe", "real.q",
                                         "song.mod", "stderr.txt", "stdout.txt", "text.txt"}));
}

// devices prints the table a line each, for scripts: a name --device
// takes, the label, the names it takes. What a command prints that cannot
// reach standard output (a full disk) is a failure, never status 0.
TEST_F(IntroToolTest, DevicesListsTheTableAndLostOutputIsAFailure) {
  ASSERT_EQ(Run("devices"), 0) << err;
  EXPECT_EQ(out,
            "sb\tSound Blaster\tsb\n"
            "speaker\tPC speaker\tspeaker\n"
            "dac:0x378\t8-bit DAC\tdac:PORT (0x100..0x7FFF)\n"
            "lpt:0x378\tparallel-port DAC\tlpt:BASE (up to 0x3FD)\n");
  Write("song.mod", TuneBytes());
  Write("text.q", {0x08, 0x09});
  for (const char* args : {"devices", "info song.mod", "decode-text text.q"}) {
    std::string command = "cd '" + dir.string() + "' && '" RUN_DIR "/introtool' " + args + " >/dev/full 2>stderr.txt";
    int rc = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(rc)) << args;
    EXPECT_EQ(WEXITSTATUS(rc), 74) << args;
    auto e = Slurp(dir / "stderr.txt");
    EXPECT_NE(std::string(e.begin(), e.end()).find("introtool: cannot write standard output: No space left on device"),
              std::string::npos)
        << args;
  }
}

// A file name with a newline in it (or any value given) stays on the one
// line of its message, escaped as introcap escapes it: every line said is
// a message of its own.
TEST_F(IntroToolTest, ANewlineInANameNeverSplitsAMessage) {
  Write("song.mod", TuneBytes());
  Write("c\nd.mod", {'x'});
  struct Case {
    std::string args;
    int status;
  };
  const Case cases[] = {
      {"info 'a\nb.mod'", 1},                                  // missing
      {"info 'c\nd.mod'", 1},                                  // no module
      {"render 'c\nd.mod' 'e\nf.mod' song.mod --seconds 0.1 --out-dir .", 1},  // a batch's refusals
      {"pack song.mod stored.mod && introtool pack stored.mod 'g\nh.mod'", 0},  // the note that it was stored
      {"render song.mod --device 'x\ny' --wav out.wav", 64},   // a value in a usage error
      {"render song.mod --seconds 'x\ny' --wav out.wav", 64},  // CLI11's own words
  };
  for (const Case& c : cases) {
    std::string args = c.args;
    // The second command of a case runs the same introtool.
    for (size_t at; (at = args.find("&& introtool")) != std::string::npos;) args.replace(at, 12, "&& '" RUN_DIR "/introtool'");
    EXPECT_EQ(Run(args), c.status) << c.args << "\n" << err;
    EXPECT_NE(err.find("\\x0A"), std::string::npos) << c.args << "\n" << err;
    size_t start = 0;
    for (size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = err.substr(start, end - start);
      EXPECT_TRUE(line.rfind("introtool: ", 0) == 0 || line.rfind("rendered ", 0) == 0) << c.args << ": " << line;
    }
  }
}

// An unusable temporary folder (every command works in a folder of its own
// there) is an output that cannot be written: status 74, naming TMPDIR.
TEST_F(IntroToolTest, AnUnusableTmpdirIsStatus74NamingIt) {
  Write("song.mod", TuneBytes());
  Write("file", {'x'});
  for (const std::string& tmpdir : {(dir / "missing").string(), (dir / "file").string(), std::string()}) {
    for (const std::string& args : {std::string("toggle song.mod"), std::string("render song.mod --seconds 0.1 --wav out.wav"),
                                    std::string("render song.mod --seconds 0.1 --out-dir .")}) {
      EXPECT_EQ(Run(args, "TMPDIR='" + tmpdir + "'"), 74)
          << "TMPDIR=" << tmpdir << " " << args << "\n" << err;
      EXPECT_NE(err.find("cannot make a work folder in TMPDIR's folder"), std::string::npos) << err;
      EXPECT_NE(err.find("set TMPDIR to a writable folder"), std::string::npos) << err;
    }
  }
  EXPECT_FALSE(fs::exists(dir / "out.wav"));
  EXPECT_FALSE(fs::exists(dir / "song.wav"));
}

// A stop signal during a long render (SIGTERM, and SIGHUP, as a closed
// terminal sends it): status 128 + N, the signal named, no output, no
// temporary file, and no work folder left in the temporary folder. Each
// comes once the render has begun to write its file.
TEST_F(IntroToolTest, ASignalDuringARenderLeavesNothingBehind) {
  Write("song.mod", TuneBytes());
  fs::create_directory(dir / "tmp");
  for (int signal : {SIGTERM, SIGHUP}) {
    testing_support::Background render("cd '" + dir.string() + "' && TMPDIR='" + (dir / "tmp").string() +
                                           "' exec '" RUN_DIR
                                           "/introtool' render song.mod --loops 1000 --max-seconds 36000 --wav out.wav",
                                       dir / "stderr.txt");
    ASSERT_TRUE(testing_support::WaitUntil([&] { return testing_support::CountNamed(dir, ".out.wav") > 0; }));
    ::kill(render.pid(), signal);
    const int status = render.Wait();
    const std::vector<uint8_t> said = Slurp(dir / "stderr.txt");
    err.assign(said.begin(), said.end());
    const std::string name = std::string("SIG") + sigabbrev_np(signal);
    EXPECT_EQ(status, 128 + signal) << err;
    EXPECT_NE(err.find("stopped by " + name + "; nothing was written"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "out.wav")) << name;
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << name;
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) entries += e.path().filename().string()[0] == '.';
    EXPECT_EQ(entries, 0u) << name << ": no temporary file beside the output";
  }
}

// A render killed outright (SIGKILL) leaves its temporary file beside its
// output, named with its process id: a run of another program into that
// folder keeps it while the render runs, and removes it once it is gone.
TEST_F(IntroToolTest, ARenderKilledOutrightLeavesATemporaryFileTheNextRunRemoves) {
  Write("song.mod", TuneBytes());
  testing_support::WriteIntroFiles(dir);
  fs::create_directory(dir / "out");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(99);
    ::execl(RUN_DIR "/introtool", "introtool", "render", "song.mod", "--seconds", "36000", "--wav", "out/long.wav",
            static_cast<char*>(nullptr));
    ::_exit(98);
  }
  const std::string prefix = ".long.wav.introtool-" + std::to_string(pid) + "-";
  auto left = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "out")) {
      if (e.path().filename().string().rfind(prefix, 0) == 0) names.insert(e.path().filename().string());
    }
    return names;
  };
  // The render has made its temporary file once it appears.
  bool ended = false;
  ASSERT_TRUE(testing_support::WaitUntil([&] {
    ended = ::waitpid(pid, nullptr, WNOHANG) != 0;
    return ended || !left().empty();
  }));
  ASSERT_FALSE(ended) << "the render ended before its output appeared";
  EXPECT_EQ(std::system(("cd '" + dir.string() + "' && '" RUN_DIR "/introcap' --keys 0.5:2,1:space --wav out/cap.wav 2>/dev/null").c_str()), 0);
  EXPECT_EQ(left().size(), 1u) << "a running render's file stays";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(left().size(), 1u) << "left by SIGKILL";
  ASSERT_EQ(Run("render song.mod --seconds 1 --wav out/short.wav"), 0) << err;
  EXPECT_TRUE(left().empty()) << *left().begin();
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "out")) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"cap.wav", "short.wav"}));
}

}  // namespace
