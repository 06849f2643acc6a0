// introcap's sound written as the run goes: into a pipe, whose header
// cannot wait for the run's end, the same samples as into a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/sound/sound.h"
#include "tests/intro/intro_files.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(IntrocapStreamTest, APipeGetsTheFilesSamplesUnderAnOpenEndedHeader) {
  fs::path dir = testing_support::MakeTempFolder("introcap-stream");
  testing_support::WriteIntroFiles(dir);
  const std::string run = "cd '" + dir.string() + "' && '" RUN_DIR "/introcap' --keys 0.5:2,3:space --wav ";
  ASSERT_EQ(std::system((run + "file.wav 2>/dev/null").c_str()), 0);
  ASSERT_EQ(std::system((run + "- 2>/dev/null | cat >piped.wav").c_str()), 0);
  std::vector<uint8_t> file = testing_support::ReadBytes(dir / "file.wav");
  std::vector<uint8_t> piped = testing_support::ReadBytes(dir / "piped.wav");
  ASSERT_EQ(piped.size(), file.size());
  ASSERT_GT(file.size(), 44u + 2 * pc::kSoundRate * 3);
  // The file's header has the sizes, the stream's 0xFFFFFFFF: "to the end".
  const std::vector<uint8_t> open = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::vector<uint8_t>(piped.begin() + 4, piped.begin() + 8), open);
  EXPECT_EQ(std::vector<uint8_t>(piped.begin() + 40, piped.begin() + 44), open);
  EXPECT_TRUE(std::equal(piped.begin() + 44, piped.end(), file.begin() + 44));
  fs::remove_all(dir);
}

}  // namespace
