/*
 * Checks that a picture updated step by step equals the same state rendered from scratch, and that
 * the rectangles it reports cover each changed pixel without covering much more. Two builders make
 * a graphics and a text state whose contents are known well enough to predict the area of a
 * change. ShowAfter shows one state and then another, compares the result with RenderState, and
 * looks for changed pixels outside the rectangles. The table test adds an upper limit on area, so
 * both missing and excessive redraws fail.
 */
#include "hosts/common/screen_picture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace hosts {
namespace {

// The background uses only entries 40 to 79 (x = 319 gives 40 + 39), so entry 12 appears in the
// lamps alone and entry 255 nowhere. The area limits below depend on this.
ScreenState Graphics() {
  ScreenState s;
  s.graphics = true;
  s.memory.resize(64000);
  for (size_t i = 0; i < s.memory.size(); ++i) s.memory[i] = static_cast<uint8_t>(40 + (i % 320) / 8);
  for (int i = 0; i < 768; ++i) s.dac[i] = static_cast<uint8_t>(i * 7 % 64);
  // Entry 12 in two lamps far apart, as on the title picture.
  for (int y = 40; y < 60; ++y) {
    for (int x = 20; x < 40; ++x) s.memory[y * 320 + x] = 12;
    for (int x = 280; x < 300; ++x) s.memory[y * 320 + x] = 12;
  }
  return s;
}

ScreenState Text() {
  ScreenState s;
  s.memory.resize(4000);
  for (int i = 0; i < 2000; ++i) {
    s.memory[i * 2] = static_cast<uint8_t>('A' + i % 26);
    s.memory[i * 2 + 1] = 0x07;
  }
  // No other cell has bit 7 set, so a change of blink phase can alter just this one.
  s.memory[(3 * 80 + 5) * 2 + 1] = 0x8E;  // a blinking cell
  // Each gun stays within six bits: entry 62 gives 63, 63, 21, the yellow of this blinking cell.
  for (int i = 0; i < 64; ++i) {
    s.dac[i * 3] = static_cast<uint8_t>(42 * ((i >> 2) & 1) + 21 * ((i >> 5) & 1));
    s.dac[i * 3 + 1] = static_cast<uint8_t>(42 * ((i >> 1) & 1) + 21 * ((i >> 4) & 1));
    s.dac[i * 3 + 2] = static_cast<uint8_t>(42 * (i & 1) + 21 * ((i >> 3) & 1));
  }
  s.cursorColumn = 10;
  s.cursorRow = 20;
  return s;
}

// The right and bottom edges are excluded, so {0, 0, 320, 200} ends at pixel 319,199.
bool Inside(const std::vector<Rect>& rects, int x, int y) {
  for (const Rect& r : rects) {
    if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) return true;
  }
  return false;
}

// Shows `next` after `first`: the picture must be exactly what rendering
// `next` in full gives, and every pixel that changed must be in a named
// rectangle. Returns the rectangles.
std::vector<Rect> ShowAfter(const ScreenState& first, const ScreenState& next) {
  ScreenPicture picture;
  std::vector<Rect> changed;
  picture.Show(first, &changed);
  // This must be a copy, since the next Show redraws the picture.
  const Frame before = picture.frame();
  // The same vector is passed again, so a limit of 0 holds only if no rectangle from the first
  // call remains.
  picture.Show(next, &changed);
  Frame expected;
  RenderState(next, &expected);
  EXPECT_EQ(picture.frame().width, expected.width);
  EXPECT_EQ(picture.frame().height, expected.height);
  EXPECT_TRUE(picture.frame().rgb == expected.rgb) << "the picture is not the state rendered in full";
  // Frames of different sizes cannot be compared pixel by pixel, so one rectangle covering the new
  // frame is required instead.
  if (before.width != expected.width || before.height != expected.height) {
    EXPECT_EQ(changed, (std::vector<Rect>{{0, 0, expected.width, expected.height}}));
    return changed;
  }
  int missed = 0;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      size_t at = (static_cast<size_t>(y) * expected.width + x) * 3;
      bool differs = before.rgb[at] != expected.rgb[at] || before.rgb[at + 1] != expected.rgb[at + 1] ||
                     before.rgb[at + 2] != expected.rgb[at + 2];
      if (differs && !Inside(changed, x, y)) ++missed;
    }
  }
  EXPECT_EQ(missed, 0) << "changed pixels outside every rectangle";
  return changed;
}

// Overlapping rectangles count twice, so overlap also uses up a case's limit.
size_t Area(const std::vector<Rect>& rects) {
  size_t area = 0;
  for (const Rect& r : rects) area += static_cast<size_t>(r.x1 - r.x0) * (r.y1 - r.y0);
  return area;
}

TEST(ScreenPictureTest, EachChangeRedrawsExactlyAndNamesOnlyWhatChanged) {
  struct Case {
    std::string name;
    std::function<ScreenState()> first;
    std::function<void(ScreenState&)> change;
    size_t mostArea;  // the rectangles may cover this many pixels at most
  };
  const std::vector<Case> cases = {
      {"nothing", Graphics, [](ScreenState&) {}, 0},
      {"a block of pixels", Graphics,
       [](ScreenState& s) {
         // Every second pixel changes over 7 rows, 289 pixels from first to last; the limit of 7 *
         // 300 lets a rectangle include the gaps.
         for (int y = 180; y < 187; ++y) {
           for (int x = 10; x < 300; x += 2) s.memory[y * 320 + x] ^= 1;
         }
       },
       7 * 300},
      // Both lamps, and not the picture between them.
      {"an entry used in two places", Graphics, [](ScreenState& s) { s.dac[12 * 3] ^= 0x3F; }, 2 * 20 * 20},
      {"an entry no pixel uses", Graphics, [](ScreenState& s) { s.dac[255 * 3 + 1] ^= 1; }, 0},
      {"pixels and the entry they now use", Graphics,
       [](ScreenState& s) {
         s.memory[100 * 320 + 160] = 12;
         s.dac[12 * 3 + 2] ^= 0x20;
       },
       2 * 20 * 20 + 1},
      {"a character", Text, [](ScreenState& s) { s.memory[(7 * 80 + 40) * 2] = '#'; }, 9 * 16},
      {"the blink phase", Text, [](ScreenState& s) { s.blinkOn = !s.blinkOn; }, 9 * 16},
      {"the cursor moving", Text, [](ScreenState& s) { s.cursorColumn = 11; }, 2 * 9 * 16},
      {"the cursor going out", Text, [](ScreenState& s) { s.cursorColumn = s.cursorRow = -1; }, 9 * 16},
      {"a text attribute", Text, [](ScreenState& s) { s.memory[(24 * 80 + 79) * 2 + 1] = 0x1F; }, 9 * 16},
      {"the text DAC", Text, [](ScreenState& s) { s.dac[7 * 3] = 10; }, 720 * 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second state starts as a copy, so the two differ only by what the case changes.
    ScreenState first = c.first(), next = first;
    c.change(next);
    EXPECT_LE(Area(ShowAfter(first, next)), c.mostArea);
  }
}

TEST(ScreenPictureTest, ModeChangesAndShortMemoryRedrawTheWhole) {
  ShowAfter(Graphics(), Text());
  ShowAfter(Text(), Graphics());
  ScreenState shortGraphics;
  shortGraphics.graphics = true;
  shortGraphics.memory.resize(100, 5);
  std::vector<Rect> changed = ShowAfter(Graphics(), shortGraphics);  // black, nothing read past the end
  ScreenState shortText;
  shortText.memory.resize(10, 'x');
  // Here the short state comes first, leaving 10 old bytes to set against 4000 new ones.
  ShowAfter(shortText, Text());
}

// The picture follows a long run of states, each redrawn only in part.
TEST(ScreenPictureTest, ManyPartialRedrawsAddUpToTheWhole) {
  ScreenPicture picture;
  std::vector<Rect> changed;
  ScreenState s = Graphics();
  picture.Show(s, &changed);
  for (int frame = 0; frame < 40; ++frame) {
    // Rows 180 to 186 are rewritten in turn while red changes in entries 12 to 15. The state is
    // edited in place, so a picture that only kept a reference to it could not see the difference.
    for (int x = 0; x < 320; ++x) s.memory[(180 + frame % 7) * 320 + x] = static_cast<uint8_t>(17 + (x + frame) % 16);
    s.dac[(12 + frame % 4) * 3] = static_cast<uint8_t>(frame % 64);
    picture.Show(s, &changed);
  }
  // Comparing only after the last step catches stale pixels left by earlier ones, unless a later
  // redraw covered them.
  Frame expected;
  RenderState(s, &expected);
  EXPECT_TRUE(picture.frame().rgb == expected.rgb);
}

}  // namespace
}  // namespace hosts
