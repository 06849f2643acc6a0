// The scroller on the deterministic machine: where and in which colours a
// column appears, the glyph picks, the text's length rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/temp_folder.h"
#include "platform/machine.h"
#include "screen/scroller.h"

namespace screen {
namespace {

struct ScrollerTest : ::testing::Test {
  ScrollerTest() : dir(MakeDir()), machine(Config(dir)), scope(machine) {
    ResetScrollerGlobals();
    pc::SetVideoMode(pc::kModeGraphics);
  }
  ~ScrollerTest() override { std::filesystem::remove_all(dir); }
  static std::filesystem::path MakeDir() { return testing_support::MakeTempFolder("scroller"); }
  static pc::MachineConfig Config(const std::filesystem::path& d) {
    pc::MachineConfig c;
    c.directory = d;
    return c;
  }
  void Text(const std::string& text) {
    std::ofstream out(dir / "quirn", std::ios::binary);
    for (char c : text) out.put(static_cast<char>(EncodeTextByte(static_cast<uint8_t>(c))));
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) ScrollerStep();
  }
  // Screen pixel at (x, y), and that of strip row r (1..7) at strip position p.
  static uint8_t Pixel(int x, int y) { return pc::PeekByte(pc::Offset(pc::VideoMemory, ScreenOffset(x, y))); }
  uint8_t Shown(int r, int p) { return Pixel(kScrollText.x0 + p - kStripShown, kScrollText.y0 + r - 1); }
  // The set pixels of glyph `g` column `c` as a 7-bit mask, row 0 in bit 0.
  static int Column(char ch, int c) {
    int g = static_cast<int>(std::string(kCharsetMap).find(ch));
    int mask = 0;
    for (int r = 0; r < kGlyphRows; ++r) mask |= (ScrollFont[g][c * kGlyphColumnBytes + r] ? 1 : 0) << r;
    return mask;
  }
  int ShownColumn(int p) {
    int mask = 0;
    for (int r = 1; r <= kStripRows; ++r) mask |= (Shown(r, p) ? 1 : 0) << (r - 1);
    return mask;
  }
  std::filesystem::path dir;
  pc::Machine machine;
  pc::MachineScope scope;
};

TEST_F(ScrollerTest, ColumnShowsAtTheRightEdgeSixFramesLaterInTheFadeColours) {
  Text("AB ");
  PrepareScroller();
  Steps(6);
  EXPECT_EQ(ShownColumn(305), 0) << "not yet";
  EXPECT_EQ(ShownColumn(306), 0);
  Steps(1);
  // Glyph A's columns 0 and 1 entered at 317 and 318 in the first frame.
  EXPECT_EQ(ShownColumn(305), Column('A', 0));
  EXPECT_EQ(ShownColumn(306), Column('A', 1));
  for (int r = 1; r <= kStripRows; ++r) {
    for (int p : {305, 306}) {
      if (Shown(r, p)) {
        EXPECT_EQ(Shown(r, p), 330 - p);
      }
    }
  }
  // In the middle a column keeps what it left the right zone with: 31 at
  // odd positions, 30 at even ones; in the left zone p + 15.
  Steps(60);
  for (int p = 17; p <= 298; ++p) {
    for (int r = 1; r <= kStripRows; ++r) {
      if (uint8_t c = Shown(r, p)) {
        ASSERT_EQ(c, p % 2 ? 31 : 30) << p;
      }
    }
  }
  Steps(80);
  for (int p = 7; p <= 16; ++p) {
    for (int r = 1; r <= kStripRows; ++r) {
      if (uint8_t c = Shown(r, p)) {
        ASSERT_EQ(c, p + 15) << p;
      }
    }
  }
  // The window's first and last rows (178 and 186) stay black.
  for (int x = kScrollWindow.x0; x < kScrollWindow.x1; ++x) {
    EXPECT_EQ(Pixel(x, kScrollWindow.y0), 0);
    EXPECT_EQ(Pixel(x, kScrollWindow.y1 - 1), 0);
  }
}

TEST_F(ScrollerTest, CharacterOutsideTheMapRepeatsThePreviousGlyphAndAFirstOneIsBlank) {
  Text("qAqB ");
  PrepareScroller();
  // Four frames a character: character n's first column, drawn in frame
  // 4n - 3, shows at 305 six frames later.
  Steps(7);
  EXPECT_EQ(ShownColumn(305), 0) << "a first character outside the map draws blank";
  Steps(4);
  EXPECT_EQ(ShownColumn(305), Column('A', 0)) << "the A";
  Steps(4);
  EXPECT_EQ(ShownColumn(305), Column('A', 0)) << "the q after it repeats the A";
  Steps(4);
  EXPECT_EQ(ShownColumn(305), Column('B', 0)) << "the B";
}

TEST_F(ScrollerTest, TextLengthRules) {
  struct Case {
    std::string text;
    uint16_t length;
  };
  for (const Case& c : {Case{"AB ", 3}, Case{"A", 1}, Case{std::string(300, 'X'), 255}}) {
    ResetScrollerGlobals();
    Text(c.text);
    PrepareScroller();
    EXPECT_EQ(TextLength, c.length) << c.text.size();
    std::vector<uint16_t> indices;
    for (int i = 0; i < 24; ++i) {
      ScrollerStep();
      if (GlyphColumn == 0) indices.push_back(TextIndex);
    }
    if (c.length == 3) {
      // A, B, A, B... without a gap: the third byte never shows.
      EXPECT_EQ(indices, (std::vector<uint16_t>{2, 1, 2, 1, 2, 1}));
    }
    if (c.length == 1) {
      EXPECT_EQ(indices, (std::vector<uint16_t>(6, 1)));
      for (int p = 7; p <= 306; ++p) ASSERT_EQ(ShownColumn(p), 0) << "a one-byte text shows nothing";
    }
  }
}

TEST_F(ScrollerTest, CommaIsABarAndHyphenIsAGap) {
  Text(",- ");
  PrepareScroller();
  for (int c = 0; c < 6; ++c) EXPECT_EQ(Column(',', c), 1 << 3) << "a bar at mid height, column " << c;
  EXPECT_EQ(Column(',', 6), 0);
  for (int c = 0; c < 7; ++c) EXPECT_EQ(Column('-', c), 0);
}

}  // namespace
}  // namespace screen
