// Sound written as it is made: a WAV's header on a file and on a stream,
// and introtool render into a pipe, a FIFO and an appended standard output,
// byte for byte what it writes into a file.
#include "support/wav.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "platform/sound/sound.h"
#include "support/files.h"
#include "tests/intro/intro_files.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

struct StreamTest : ::testing::Test {
  StreamTest() : dir(testing_support::MakeTempFolder("render-stream")) {}
  ~StreamTest() override { fs::remove_all(dir); }
  // Writes `samples` in three pieces through a WavStream into `path`; the
  // bytes a reader of the FIFO got, or the file's.
  std::vector<uint8_t> Stream(const fs::path& path, const std::vector<int16_t>& samples, uint64_t announced,
                              bool* finished, std::string* error) {
    bool fifo = fs::is_fifo(path);
    std::future<std::vector<uint8_t>> reader;
    if (fifo) {
      reader = std::async(std::launch::async, [path] {
        std::vector<uint8_t> got;
        int fd = ::open(path.c_str(), O_RDONLY);
        uint8_t buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) got.insert(got.end(), buffer, buffer + n);
        ::close(fd);
        return got;
      });
    }
    {
      support::OutputFile out;
      support::WavStream wav;
      size_t third = samples.size() / 3;
      *finished = out.Open(path, error) && wav.Begin(&out, pc::kSoundRate, announced, error) &&
                  wav.Write(samples.data(), third, error) && wav.Write(samples.data() + third, third, error) &&
                  wav.Write(samples.data() + 2 * third, samples.size() - 2 * third, error) && wav.Finish(error) &&
                  out.Commit(error);
    }  // a FIFO is closed, and its reader ends
    return fifo ? reader.get() : ReadBytes(path);
  }
  fs::path dir;
};

TEST_F(StreamTest, AWavGetsItsSizesOnAFileAndItsAnnouncedOrUnknownLengthOnAStream) {
  std::vector<int16_t> samples;
  for (int i = 0; i < 1000; ++i) samples.push_back(static_cast<int16_t>(i * 37 - 20000));
  const std::vector<uint8_t> whole = support::EncodeWav(samples, pc::kSoundRate);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  bool finished = false;
  std::string error;

  // A file: its placeholder sizes are replaced, whatever was announced.
  EXPECT_EQ(Stream(dir / "a.wav", samples, support::WavStream::kUnknownLength, &finished, &error), whole);
  EXPECT_TRUE(finished) << error;
  // A stream of a known length: the same bytes.
  EXPECT_EQ(Stream(dir / "pipe", samples, samples.size(), &finished, &error), whole);
  EXPECT_TRUE(finished) << error;
  // A stream of an unknown length: both sizes 0xFFFFFFFF, read to the end.
  std::vector<uint8_t> open = Stream(dir / "pipe", samples, support::WavStream::kUnknownLength, &finished, &error);
  EXPECT_TRUE(finished) << error;
  ASSERT_EQ(open.size(), whole.size());
  EXPECT_EQ(Get32(open, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Get32(open, 40), 0xFFFFFFFFu);
  EXPECT_TRUE(std::equal(open.begin() + 44, open.end(), whole.begin() + 44));
  WriteBytes(dir / "open.wav", open);
  std::vector<int16_t> back;
  uint32_t rate = 0;
  ASSERT_TRUE(support::ReadWav(dir / "open.wav", &back, &rate, &error)) << error;
  EXPECT_EQ(back, samples);
  // A stream that announced another length than came: an error, as its
  // header is wrong.
  Stream(dir / "pipe", samples, samples.size() + 1, &finished, &error);
  EXPECT_FALSE(finished);
  EXPECT_NE(error.find("1000 samples where its header announced 1001"), std::string::npos) << error;
}

struct RenderStreamTest : StreamTest {
  int Run(const std::string& command) {
    int rc = std::system(("cd '" + dir.string() + "' && { " + command + "; } 2>>stderr.txt").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  std::string Errors() {
    auto e = ReadBytes(dir / "stderr.txt");
    return std::string(e.begin(), e.end());
  }
};

// Every way a render's length is decided, through every device: a pipe and
// a FIFO get the bytes of the file, header included, as the length is
// planned exactly before the render starts.
TEST_F(RenderStreamTest, APipeAndAFifoGetTheBytesOfAFile) {
  WriteBytes(dir / "song.mod", testing_support::TestModule());
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const std::string tool = "'" RUN_DIR "/introtool' render song.mod ";
  const char* cases[] = {
      "--device speaker --wav",                  // to the song's end
      "--device dac:0x378 --seconds 1.234 --wav",  // exactly this long
      "--device lpt:0x378 --loops 2 --wav",
      "--max-seconds 3.3 --wav",  // cut by the limit
      "--normalize --wav",
      "--seconds 2 --raw",
  };
  for (const char* c : cases) {
    std::string args = tool + c;
    ASSERT_EQ(Run(args + " file.out"), 0) << c << Errors();
    ASSERT_EQ(Run(args + " - | cat >piped.out"), 0) << c << Errors();
    ASSERT_EQ(Run(args + " pipe & cat pipe >fifo.out; wait $!"), 0) << c << Errors();
    const std::vector<uint8_t> file = ReadBytes(dir / "file.out");
    EXPECT_GT(file.size(), 10000u) << c;
    EXPECT_EQ(ReadBytes(dir / "piped.out"), file) << c;
    EXPECT_EQ(ReadBytes(dir / "fifo.out"), file) << c;
  }
  // Standard output appended to a file: the header is never written back
  // over what was there before.
  WriteBytes(dir / "log.out", {'x', 'y'});
  ASSERT_EQ(Run(tool + "--seconds 0.5 --wav - >>log.out"), 0) << Errors();
  ASSERT_EQ(Run(tool + "--seconds 0.5 --wav file.out"), 0) << Errors();
  std::vector<uint8_t> expected = {'x', 'y'};
  std::vector<uint8_t> file = ReadBytes(dir / "file.out");
  expected.insert(expected.end(), file.begin(), file.end());
  EXPECT_EQ(ReadBytes(dir / "log.out"), expected);
}

// An output that fails: at once (a full device), or once the sound has
// begun (a pipe whose reader has gone, where the sound's thread writes, or
// the second of the speaker's two). The render ends with the output's reason.
TEST_F(RenderStreamTest, AFailingOutputEndsTheRenderWithItsReason) {
  WriteBytes(dir / "song.mod", testing_support::TestModule());
  const std::string tool = "'" RUN_DIR "/introtool' render song.mod ";
  for (const char* length : {"", "--seconds 30 ", "--normalize ", "--device speaker --seconds 30 "}) {
    EXPECT_EQ(Run(tool + length + "--wav /dev/full"), 74) << length;
    EXPECT_NE(Errors().find("cannot write /dev/full: No space left on device; free some space there or write it "
                            "elsewhere"),
              std::string::npos)
        << Errors();
    ASSERT_EQ(Run("trap '' PIPE; { " + tool + length + "--wav -; echo $? >status; } | head -c 1000 >/dev/null"), 0);
    EXPECT_EQ(ReadBytes(dir / "status"), (std::vector<uint8_t>{'7', '4', '\n'})) << length;
    EXPECT_NE(Errors().find("cannot write standard output: Broken pipe; the program reading it has gone"),
              std::string::npos)
        << Errors();
  }
}

// A module the loader refuses: the stream gets not a byte, the file
// nothing at all.
TEST_F(RenderStreamTest, ARefusedModuleWritesNothing) {
  std::vector<uint8_t> refused = testing_support::TestModule();
  refused[952] = 63;  // plays pattern 63
  WriteBytes(dir / "bad.mod", refused);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const std::string tool = "'" RUN_DIR "/introtool' render bad.mod --wav ";
  EXPECT_EQ(Run(tool + "pipe & cat pipe >fifo.out; wait $!"), 1);
  EXPECT_EQ(Run(tool + "- >piped.out"), 1);
  EXPECT_EQ(Run(tool + "file.wav"), 1);
  EXPECT_NE(Errors().find("the intro's loader refuses it"), std::string::npos) << Errors();
  EXPECT_TRUE(ReadBytes(dir / "fifo.out").empty());
  EXPECT_TRUE(ReadBytes(dir / "piped.out").empty());
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir)) entries += e.path().extension() == ".wav" || e.path().filename().string()[0] == '.';
  EXPECT_EQ(entries, 0u);
}

}  // namespace
