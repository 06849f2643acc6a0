#include "hosts/common/vga_font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace hosts {
namespace {

bool Blank(int c) {
  for (uint8_t line : kVgaFont[c]) {
    if (line) return false;
  }
  return true;
}

TEST(VgaFontTest, BlanksAreOnlyNulSpaceAndNoBreakSpace) {
  for (int c = 0; c < 256; ++c) {
    const bool blank = c == 0x00 || c == 0x20 || c == 0xFF;
    EXPECT_EQ(Blank(c), blank) << "character 0x" << std::hex << c;
  }
}

TEST(VgaFontTest, EveryOtherCharacterHasAShapeOfItsOwn) {
  // A console font standing one glyph in for several characters (a single
  // line for a double one, an arrow for a triangle) or a character missing
  // from it (drawn as a box outline) would show up here as a repeat.
  std::set<std::string> seen;
  for (int c = 1; c < 256; ++c) {
    if (c == 0x20 || c == 0xFF) continue;
    std::string shape(reinterpret_cast<const char*>(kVgaFont[c]), 16);
    EXPECT_TRUE(seen.insert(shape).second) << "character 0x" << std::hex << c << " repeats a glyph";
  }
}

TEST(VgaFontTest, BlockAndLineCharactersHaveTheirGeometry) {
  // Bit 7 is the leftmost pixel; the half blocks split the 8x16 cell exactly.
  struct Case {
    int c;
    uint8_t top, bottom;  // every line of the top 8 and of the bottom 8
  } cases[] = {
      {0xDB, 0xFF, 0xFF},  // full block
      {0xDC, 0x00, 0xFF},  // lower half
      {0xDF, 0xFF, 0x00},  // upper half
      {0xDD, 0xF0, 0xF0},  // left half
      {0xDE, 0x0F, 0x0F},  // right half
  };
  for (const Case& k : cases) {
    for (int line = 0; line < 16; ++line) {
      EXPECT_EQ(kVgaFont[k.c][line], line < 8 ? k.top : k.bottom)
          << "character 0x" << std::hex << k.c << " line " << std::dec << line;
    }
  }

  // 0xC4 (─) is one or two full-width lines and nothing else; 0xB3 (│) is
  // the same short run on every line; 0xCD (═) has two separate lines.
  int full = 0;
  for (uint8_t line : kVgaFont[0xC4]) {
    EXPECT_TRUE(line == 0x00 || line == 0xFF);
    full += line == 0xFF;
  }
  EXPECT_GE(full, 1);
  EXPECT_LE(full, 2);
  for (uint8_t line : kVgaFont[0xB3]) {
    EXPECT_EQ(line, kVgaFont[0xB3][0]);
    EXPECT_NE(line, 0);
  }
  int runs = 0;
  for (int line = 0; line < 16; ++line) {
    runs += kVgaFont[0xCD][line] == 0xFF && (line == 0 || kVgaFont[0xCD][line - 1] != 0xFF);
  }
  EXPECT_EQ(runs, 2);
}

TEST(VgaFontTest, LettersAreDistinctAndSitOnTheBaseline) {
  // 'A'..'Z' differ from each other (checked above) and share a baseline:
  // the lowest inked line of 'A', 'B' and 'H' is the same, and 'g' and 'p'
  // descend below it.
  auto lowest = [](int c) {
    int last = -1;
    for (int line = 0; line < 16; ++line) {
      if (kVgaFont[c][line]) last = line;
    }
    return last;
  };
  const int baseline = lowest('A');
  EXPECT_GT(baseline, 8);
  EXPECT_EQ(lowest('B'), baseline);
  EXPECT_EQ(lowest('H'), baseline);
  EXPECT_GT(lowest('g'), baseline);
  EXPECT_GT(lowest('p'), baseline);
  EXPECT_NE(std::memcmp(kVgaFont['A'], kVgaFont['B'], 16), 0);
}

}  // namespace
}  // namespace hosts
