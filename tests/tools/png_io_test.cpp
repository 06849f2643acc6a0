// PNG files through support/png_io: what is written reads back as it was, a
// bad file is an error and never a crash, and a failed write leaves nothing
// behind.
#include "support/png_io.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using support::IndexedImage;

// A file that cannot be opened gives an empty vector, not an error, so callers see a missing file
// as a failed comparison or as the exception at() throws.
std::vector<uint8_t> Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the next line reads it.
void Spill(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

// An odd-sized image using every colour of its palette, so that rows end in
// part-filled bytes at the small bit depths.
IndexedImage Pattern(int colours, int width = 13, int height = 7) {
  IndexedImage image;
  image.width = width;
  image.height = height;
  for (int y = 0; y < height; ++y) {
    // Row by row, and the modulus keeps each index inside the palette. A row of 13 pixels at 1 bit
    // takes 13 bits: two bytes, the second with 3 bits unused.
    for (int x = 0; x < width; ++x) image.pixels.push_back(static_cast<uint8_t>((x * 7 + y * 3) % colours));
  }
  for (int i = 0; i < colours; ++i) {
    // Red alone makes each entry unique, and the three channels run differently, so swapped
    // channels or reordered entries show up. Blue wraps at 256: entry 7 gets 259 - 256 = 3.
    image.palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 37)});
  }
  return image;
}

// A PNG put together chunk by chunk: an 8-bit palette image of one row whose
// pixels are the given indices, with a palette of `colours` entries.
std::vector<uint8_t> HandMadePng(const std::vector<uint8_t>& indices, int colours) {
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto put32 = [](std::vector<uint8_t>* v, uint32_t n) {
    // PNG numbers are big-endian, highest byte first: 13 becomes 0, 0, 0, 13.
    for (int shift = 24; shift >= 0; shift -= 8) v->push_back(static_cast<uint8_t>(n >> shift));
  };
  // The length counts the data alone, while the CRC covers the four type letters and the data but
  // not the length. Mixing these up would make every hand-made file a damaged one.
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    put32(&file, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    file.insert(file.end(), body.begin(), body.end());
    put32(&file, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  };
  std::vector<uint8_t> header;
  put32(&header, static_cast<uint32_t>(indices.size()));
  put32(&header, 1);
  // After width and height: bit depth, colour type, then compression, filter and interlace
  // methods, all 0. That makes the 13 bytes an IHDR must have.
  header.insert(header.end(), {8, PNG_COLOR_TYPE_PALETTE, 0, 0, 0});
  chunk("IHDR", header);
  // Every entry is the same grey, as only the number of entries matters here: 3 colours give 9
  // bytes.
  chunk("PLTE", std::vector<uint8_t>(static_cast<size_t>(colours) * 3, 0x80));
  std::vector<uint8_t> row = {0};  // filter type none
  row.insert(row.end(), indices.begin(), indices.end());
  std::vector<uint8_t> packed(compressBound(static_cast<uLong>(row.size())));
  // Goes in as the room available and comes out as the bytes used. compressBound covers the worst
  // case, and the resize below cuts off the unused tail.
  uLongf packed_size = static_cast<uLongf>(packed.size());
  compress(packed.data(), &packed_size, row.data(), static_cast<uLong>(row.size()));
  packed.resize(packed_size);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return file;
}

// Gives each test an empty folder of its own and removes it with all it holds afterwards. The
// process id keeps test processes running side by side apart, the counter the tests within one
// process.
class PngIoTest : public ::testing::Test {
 protected:
  PngIoTest() {
    static int n = 0;
    dir_ = fs::temp_directory_path() / ("png-io-" + std::to_string(getpid()) + "-" + std::to_string(n++));
    fs::create_directories(dir_);
  }
  ~PngIoTest() override { fs::remove_all(dir_); }

  // Lists one level only, folders included, so a leftover under any name shows up but the contents
  // of a subfolder do not.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }

  fs::path dir_;
};

TEST_F(PngIoTest, IndexedImagesReadBackExactlyInTheSmallestBitDepth) {
  // Palette images may have 1, 2, 4 or 8 bits a pixel, so the cases sit at the edges: 16 colours
  // still fit 4 bits, 17 need 8.
  const struct {
    int colours, depth;
  } cases[] = {{2, 1}, {3, 2}, {16, 4}, {17, 8}, {256, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colours);
    IndexedImage written = Pattern(c.colours);
    std::string error;
    ASSERT_TRUE(support::WritePngIndexed(dir_ / "a.png", written, &error)) << error;
    EXPECT_EQ(Files(), std::set<std::string>{"a.png"}) << "no temporary file may stay behind";
    // Offset 24 is the 8-byte signature, the chunk's length and type (4 each), then width and
    // height (4 each).
    EXPECT_EQ(Slurp(dir_ / "a.png").at(24), c.depth) << "IHDR bit depth";

    IndexedImage read;
    ASSERT_TRUE(support::ReadPngIndexed(dir_ / "a.png", &read, &error)) << error;
    EXPECT_EQ(read.width, written.width);
    EXPECT_EQ(read.height, written.height);
    EXPECT_EQ(read.pixels, written.pixels);
    EXPECT_EQ(read.palette, written.palette);
  }
}

TEST_F(PngIoTest, RgbImagesHoldTheirPixels) {
  support::RgbImage image{5, 3, {}};
  // 45 bytes from 0 to 220 with no wrap, so no two are equal and any misplaced byte is noticed.
  for (int i = 0; i < 5 * 3 * 3; ++i) image.rgb.push_back(static_cast<uint8_t>(i * 5));
  std::string error;
  ASSERT_TRUE(support::WritePngRgb(dir_ / "shot.png", image, &error)) << error;

  // Read back through libpng itself, so a mistake shared by the project's own writer and reader
  // cannot hide. The version must be set before the read begins.
  png_image reader{};
  reader.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&reader, (dir_ / "shot.png").c_str()));
  // Must come before the next line: until then format describes the file, afterwards the layout
  // asked for.
  EXPECT_EQ(reader.format & PNG_FORMAT_FLAG_COLORMAP, 0u);
  reader.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(reader));
  ASSERT_TRUE(png_image_finish_read(&reader, nullptr, rgb.data(), 0, nullptr));
  EXPECT_EQ(reader.width, 5u);
  EXPECT_EQ(reader.height, 3u);
  EXPECT_EQ(rgb, image.rgb);
}

TEST_F(PngIoTest, BadFilesAreErrorsNotCrashes) {
  std::string error;
  ASSERT_TRUE(support::WritePngIndexed(dir_ / "good.png", Pattern(16, 64, 64), &error)) << error;
  const std::vector<uint8_t> good = Slurp(dir_ / "good.png");
  ASSERT_TRUE(support::WritePngRgb(dir_ / "rgb.png", {2, 2, std::vector<uint8_t>(12, 200)}, &error)) << error;

  std::vector<uint8_t> damaged = good;
  // The last 16 bytes are the IDAT's CRC (4) and the IEND chunk (12), so the 30th from the end is
  // still compressed data.
  damaged[damaged.size() - 30] ^= 0x55;  // inside the image data: its CRC no longer matches
  const std::string text = "P6 this is not a picture\n";
  IndexedImage hand_made;
  // The control for the index case below: the same pixels with 4 colours must read, so that with 3
  // only the short palette can be the reason for refusal.
  Spill(dir_ / "hand.png", HandMadePng({0, 1, 2, 3}, 4));
  ASSERT_TRUE(support::ReadPngIndexed(dir_ / "hand.png", &hand_made, &error)) << error;
  ASSERT_EQ(hand_made.pixels, (std::vector<uint8_t>{0, 1, 2, 3})) << "the hand-made file is sound";

  // A chunk that claims 2 GB in a file of a few bytes (found by fuzzing):
  // refused without allocating what it claims.
  std::vector<uint8_t> huge_chunk(good.begin(), good.begin() + 33);
  // Follows the first 33 bytes of a good file, its signature (8) and IHDR (25). The length
  // 0x7FFFFFF0 is just under PNG's limit of 2^31 - 1, so it is not refused as an illegal number.
  huge_chunk.insert(huge_chunk.end(), {0x7F, 0xFF, 0xFF, 0xF0, 'z', 'T', 'X', 't', 'a', 0, 0, 'x', 'x'});

  const struct {
    const char* name;
    std::vector<uint8_t> bytes;  // written to the file first unless empty
    const char* file;
    const char* expected;
  } cases[] = {
      {"missing file", {}, "nothing.png", "cannot open"},
      {"a folder", {}, "", "cannot read"},
      {"text file", {text.begin(), text.end()}, "text.png", "not a PNG"},
      {"signature only", {good.begin(), good.begin() + 8}, "sig.png", "truncated"},
      {"cut in the header", {good.begin(), good.begin() + 40}, "head.png", "truncated"},
      {"cut in the image data", {good.begin(), good.end() - 40}, "data.png", "truncated"},
      {"damaged image data", damaged, "crc.png", "damaged PNG"},
      {"RGB PNG", {}, "rgb.png", "not a palette PNG"},
      {"index past the palette", HandMadePng({0, 1, 2, 3}, 3), "index.png", "colour 3, past the palette of 3"},
      {"a chunk that claims 2 GB", huge_chunk, "huge.png", "PNG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases without bytes use whatever is already at the path: rgb.png was written above,
    // nothing.png never.
    if (!c.bytes.empty()) Spill(dir_ / c.file, c.bytes);
    // Starts filled, 13 wide with 91 pixels, so the checks below show that a failed read empties
    // the image.
    IndexedImage image = Pattern(2);
    error.clear();
    EXPECT_FALSE(support::ReadPngIndexed(dir_ / c.file, &image, &error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_EQ(image.width, 0);
    EXPECT_TRUE(image.pixels.empty());
  }
}

TEST_F(PngIoTest, RefusedWritesLeaveTheOldFileAndNoOther) {
  IndexedImage short_pixels = Pattern(4);
  // 90 pixels where 13 x 7 needs 91. Each image here breaks one rule and is otherwise valid.
  short_pixels.pixels.pop_back();
  IndexedImage no_palette = Pattern(4);
  no_palette.palette.clear();
  IndexedImage big_palette = Pattern(4);
  big_palette.palette.resize(257);
  IndexedImage past_palette = Pattern(4);
  // The first value past a palette of 0 to 3.
  past_palette.pixels[5] = 4;
  IndexedImage no_width = Pattern(4);
  no_width.width = 0;

  const struct {
    const char* name;
    // A reference, so the images above must outlive this table.
    const IndexedImage& image;
  } cases[] = {{"pixels missing", short_pixels},
               {"no palette", no_palette},
               {"palette of 257", big_palette},
               {"index past the palette", past_palette},
               {"no width", no_width}};
  Spill(dir_ / "old.png", {'o', 'l', 'd'});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(support::WritePngIndexed(dir_ / "old.png", c.image, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Slurp(dir_ / "old.png"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(Files(), std::set<std::string>{"old.png"});
  }

  // A write that fails only at the final rename (the name is taken by a
  // folder) must take its temporary file away again.
  std::string error;
  // The inner folder keeps "taken" from being empty, so a plain remove or rename cannot clear it
  // out of the way.
  fs::create_directories(dir_ / "taken" / "inside");
  EXPECT_FALSE(support::WritePngIndexed(dir_ / "taken", Pattern(4), &error));
  EXPECT_NE(error.find("taken"), std::string::npos) << error;
  EXPECT_EQ(Files(), (std::set<std::string>{"old.png", "taken"}));
  fs::remove_all(dir_ / "taken");

  EXPECT_FALSE(support::WritePngIndexed(dir_ / "no-such-folder" / "a.png", Pattern(4), &error));
  EXPECT_NE(error.find("no-such-folder"), std::string::npos) << error;
  // One byte short: 2 x 2 pixels of 3 bytes need 12. The listing below also shows that neither
  // refused write created its file or the absent folder.
  EXPECT_FALSE(support::WritePngRgb(dir_ / "rgb.png", {2, 2, std::vector<uint8_t>(11)}, &error));
  EXPECT_EQ(Files(), std::set<std::string>{"old.png"});
}

}  // namespace
