#include "hosts/common/screen_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "hosts/common/vga_font.h"

namespace hosts {
namespace {

using Rgb = std::array<int, 3>;

// The DAC as the BIOS loads it for text mode: the 64 EGA colours, each gun
// built from a 2/3 bit and a 1/3 bit.
std::vector<uint8_t> EgaDac() {
  std::vector<uint8_t> dac(768, 0);
  for (int i = 0; i < 64; ++i) {
    dac[i * 3 + 0] = static_cast<uint8_t>(42 * ((i >> 2) & 1) + 21 * ((i >> 5) & 1));
    dac[i * 3 + 1] = static_cast<uint8_t>(42 * ((i >> 1) & 1) + 21 * ((i >> 4) & 1));
    dac[i * 3 + 2] = static_cast<uint8_t>(42 * (i & 1) + 21 * ((i >> 3) & 1));
  }
  return dac;
}

Rgb At(const Frame& f, int x, int y) {
  const uint8_t* p = &f.rgb[(static_cast<size_t>(y) * f.width + x) * 3];
  return {p[0], p[1], p[2]};
}

// A text screen of grey-on-black spaces with one cell set.
std::vector<uint8_t> TextScreen(int row = 0, int col = 0, uint8_t ch = ' ', uint8_t attr = 0x07) {
  std::vector<uint8_t> text(4000);
  for (int i = 0; i < 2000; ++i) {
    text[i * 2] = ' ';
    text[i * 2 + 1] = 0x07;
  }
  text[(row * 80 + col) * 2] = ch;
  text[(row * 80 + col) * 2 + 1] = attr;
  return text;
}

// Every pixel of the 9x16 cell at (row, col) is fg where `ink(x, line)`.
template <typename Ink>
void ExpectCell(const Frame& f, int row, int col, Rgb fg, Rgb bg, Ink ink) {
  for (int line = 0; line < 16; ++line) {
    for (int x = 0; x < 9; ++x) {
      ASSERT_EQ(At(f, col * 9 + x, row * 16 + line), ink(x, line) ? fg : bg)
          << "cell " << row << "," << col << " pixel " << x << "," << line;
    }
  }
}

TEST(WidenDacTest, SpreadsSixBitsOverEight) {
  const int cases[][2] = {{0, 0}, {1, 4}, {21, 85}, {32, 130}, {42, 170}, {62, 251}, {63, 255}};
  for (const auto& c : cases) EXPECT_EQ(WidenDac(static_cast<uint8_t>(c[0])), c[1]) << c[0];
}

TEST(RenderGraphicsTest, EachPixelShowsItsDacEntry) {
  std::vector<uint8_t> dac(768);
  for (int i = 0; i < 256; ++i) {  // every entry distinct
    dac[i * 3 + 0] = static_cast<uint8_t>(i & 63);
    dac[i * 3 + 1] = static_cast<uint8_t>(63 - (i & 63));
    dac[i * 3 + 2] = static_cast<uint8_t>(i >> 2);
  }
  std::vector<uint8_t> fb(64000);
  for (int i = 0; i < 64000; ++i) fb[i] = static_cast<uint8_t>(i * 7 + i / 320);
  Frame f;
  RenderGraphics(fb.data(), dac.data(), &f);
  ASSERT_EQ(f.width, 320);
  ASSERT_EQ(f.height, 200);
  ASSERT_EQ(f.rgb.size(), 320u * 200 * 3);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int e = fb[y * 320 + x];
      ASSERT_EQ(At(f, x, y), (Rgb{WidenDac(dac[e * 3]), WidenDac(dac[e * 3 + 1]),
                                  WidenDac(dac[e * 3 + 2])}))
          << x << "," << y;
    }
  }

  // Full scale on one gun is full brightness; the DAC is read on each call.
  dac[fb[0] * 3 + 0] = 63;
  RenderGraphics(fb.data(), dac.data(), &f);
  EXPECT_EQ(At(f, 0, 0)[0], 255);
}

TEST(RenderTextTest, AttributeColoursOnTheDefaultDac) {
  // 0xDD, the left half block, shows the foreground in columns 0-3 and the
  // background in 4-8 (it is a line-drawing character, but its 8th column is
  // background so the 9th is too).
  struct Case {
    uint8_t attr;
    Rgb fg, bg;
  } cases[] = {
      {0x07, {170, 170, 170}, {0, 0, 0}},    // grey on black
      {0x1E, {255, 255, 85}, {0, 0, 170}},   // yellow on blue
      {0x4F, {255, 255, 255}, {170, 0, 0}},  // bright white on red
      {0x06, {170, 85, 0}, {0, 0, 0}},       // brown: DAC entry 20, not 6
      {0x78, {85, 85, 85}, {170, 170, 170}}, // dark grey on grey
      {0x2D, {255, 85, 255}, {0, 170, 0}},   // light magenta on green
  };
  const std::vector<uint8_t> dac = EgaDac();
  Frame f;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "attribute 0x" << std::hex << int(c.attr));
    const std::vector<uint8_t> text = TextScreen(3, 5, 0xDD, c.attr);
    RenderText(text.data(), dac.data(), true, &f);
    ExpectCell(f, 3, 5, c.fg, c.bg, [](int x, int) { return x < 4; });
  }
}

TEST(RenderTextTest, CursorIsTwoScanLinesInTheCellsForegroundAndOffScreenDrawsNothing) {
  const std::vector<uint8_t> dac = EgaDac();
  const std::vector<uint8_t> text = TextScreen(2, 0, ' ', 0x1E);
  Frame f;
  RenderText(text.data(), dac.data(), true, &f);
  DrawTextCursor(text.data(), dac.data(), 0, 2, &f);
  Rgb yellow{255, 255, 85}, blue{0, 0, 170};
  ExpectCell(f, 2, 0, yellow, blue, [](int, int line) { return line == 13 || line == 14; });
  Frame before = f;
  DrawTextCursor(text.data(), dac.data(), 80, 25, &f);
  EXPECT_EQ(f.rgb, before.rgb);
}

TEST(RenderTextTest, SixteenColoursGoThroughTheAttributePaletteToTheDac) {
  // Every DAC entry distinct, so a colour fetched from the wrong entry shows.
  std::vector<uint8_t> dac(768);
  for (int i = 0; i < 256; ++i) {
    dac[i * 3 + 0] = static_cast<uint8_t>(i & 63);
    dac[i * 3 + 1] = static_cast<uint8_t>(i >> 2);
    dac[i * 3 + 2] = 5;
  }
  auto entry = [&](int e) {
    return Rgb{WidenDac(dac[e * 3]), WidenDac(dac[e * 3 + 1]), WidenDac(dac[e * 3 + 2])};
  };
  const int palette[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  Frame f;
  for (int colour = 0; colour < 16; ++colour) {
    // Foreground `colour` on background `colour & 7`, through a right half
    // block, whose 9th column repeats its 8th.
    const uint8_t attr = static_cast<uint8_t>(colour | ((7 - (colour & 7)) << 4));
    const std::vector<uint8_t> text = TextScreen(0, 0, 0xDE, attr);
    RenderText(text.data(), dac.data(), true, &f);
    SCOPED_TRACE(testing::Message() << "colour " << colour);
    ExpectCell(f, 0, 0, entry(palette[colour]), entry(palette[7 - (colour & 7)]),
               [](int x, int) { return x >= 4; });
  }
}

TEST(RenderTextTest, CellsFollowTheBufferLayoutAndTheFont) {
  std::vector<uint8_t> text = TextScreen(0, 0, 'A', 0x07);
  text[(12 * 80 + 40) * 2] = 'g';
  text[(24 * 80 + 79) * 2] = 0xDB;
  text[(24 * 80 + 79) * 2 + 1] = 0x0F;
  const std::vector<uint8_t> dac = EgaDac();
  Frame f;
  RenderText(text.data(), dac.data(), true, &f);
  ASSERT_EQ(f.width, 720);
  ASSERT_EQ(f.height, 400);
  ASSERT_EQ(f.rgb.size(), 720u * 400 * 3);
  const Rgb grey{170, 170, 170}, white{255, 255, 255}, black{0, 0, 0};
  auto glyph = [](int c) {
    return [c](int x, int line) { return x < 8 && (kVgaFont[c][line] & (0x80 >> x)); };
  };
  ExpectCell(f, 0, 0, grey, black, glyph('A'));
  ExpectCell(f, 12, 40, grey, black, glyph('g'));
  ExpectCell(f, 24, 79, white, black, [](int, int) { return true; });
  ExpectCell(f, 24, 78, grey, black, [](int, int) { return false; });
}

TEST(RenderTextTest, NinthColumnRepeatsTheEighthOnlyForLineDrawing) {
  // 0xC4 (─) and 0xDB (█) carry their last column into the 9th so lines and
  // blocks join; 0xB1 (▒) sits outside 0xC0-0xDF and leaves it blank.
  const std::vector<uint8_t> dac = EgaDac();
  Frame f;
  for (int c : {0xC4, 0xDB, 0xB1, 0xC0, 0xDF}) {
    const bool repeats = c >= 0xC0 && c <= 0xDF;
    bool lastColumnInked = false;
    for (uint8_t line : kVgaFont[c]) lastColumnInked |= (line & 1) != 0;
    ASSERT_TRUE(lastColumnInked || c == 0xC0) << "character 0x" << std::hex << c;
    const std::vector<uint8_t> text = TextScreen(1, 1, static_cast<uint8_t>(c), 0x07);
    RenderText(text.data(), dac.data(), true, &f);
    SCOPED_TRACE(testing::Message() << "character 0x" << std::hex << c);
    ExpectCell(f, 1, 1, {170, 170, 170}, {0, 0, 0}, [&](int x, int line) {
      const int source = x < 8 ? x : 7;
      return (x < 8 || repeats) && (kVgaFont[c][line] & (0x80 >> source));
    });
  }
}

TEST(RenderTextTest, BlinkingCharactersShowOnlyTheirBackgroundInTheOffPhase) {
  std::vector<uint8_t> text = TextScreen(0, 0, 0xDB, 0x9E);  // blinking yellow on blue
  text[2] = 0xDB;
  text[3] = 0x1E;  // the same, not blinking
  const std::vector<uint8_t> dac = EgaDac();
  const Rgb yellow{255, 255, 85}, blue{0, 0, 170};
  Frame f;
  RenderText(text.data(), dac.data(), true, &f);
  ExpectCell(f, 0, 0, yellow, blue, [](int, int) { return true; });
  ExpectCell(f, 0, 1, yellow, blue, [](int, int) { return true; });
  // Bit 7 is not a background intensity bit: the background stays blue.
  RenderText(text.data(), dac.data(), false, &f);
  ExpectCell(f, 0, 0, yellow, blue, [](int, int) { return false; });
  ExpectCell(f, 0, 1, yellow, blue, [](int, int) { return true; });
}

}  // namespace
}  // namespace hosts
