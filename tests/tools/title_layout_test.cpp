// The title picture's layout checker: it passes the picture in the repository
// and catches each way a damaged picture would break the intro's palette
// effects or the look of the screen.
#include "tools/picture/title_layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using picture::Rect;
using support::IndexedImage;

std::string TitlePath() { return std::string(SOURCE_DIR) + "/screen/assets/title.png"; }

// Pixels lie row by row, so (x, y) is at y * width + x. Returning a reference lets the damages
// below write through it; x and y must lie inside the picture.
uint8_t& Px(IndexedImage& image, int x, int y) { return image.pixels[static_cast<size_t>(y * image.width + x)]; }

bool Mentions(const std::vector<std::string>& problems, const std::string& text) {
  for (const auto& p : problems) {
    if (p.find(text) != std::string::npos) return true;
  }
  return false;
}

std::string Join(const std::vector<std::string>& problems) {
  std::string all;
  for (const auto& p : problems) all += p + "\n";
  return all;
}

// The first pixel in `area` that is not black.
std::pair<int, int> FirstLit(const IndexedImage& image, const Rect& area) {
  // Rows go from the top, each from the left, and x1 and y1 are exclusive. An all-black area gives
  // (-1, -1), which the two-line case below uses to recognise an empty row.
  for (int y = area.y0; y < area.y1; ++y) {
    for (int x = area.x0; x < area.x1; ++x) {
      if (image.pixels[static_cast<size_t>(y * image.width + x)] != 0) return {x, y};
    }
  }
  return {-1, -1};
}

// The PNG is decoded once and shared through static pointers, so a test that damages the picture
// must work on a copy.
class TitleLayoutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    title_ = new IndexedImage;
    // A failed read leaves no pixels, so the size assertion in SetUp stops each test before its
    // body and prints the reader's message.
    if (!support::ReadPngIndexed(TitlePath(), title_, error_)) title_->pixels.clear();
  }
  static void TearDownTestSuite() {
    delete title_;
    title_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(title_->pixels.size(), static_cast<size_t>(picture::kPicturePixels)) << *error_; }

  static IndexedImage* title_;
  static std::string* error_;
};
IndexedImage* TitleLayoutTest::title_ = nullptr;
std::string* TitleLayoutTest::error_ = new std::string;

TEST_F(TitleLayoutTest, ThePictureInTheRepositoryKeepsTheLayout) {
  auto problems = picture::CheckTitleLayout(*title_);
  EXPECT_TRUE(problems.empty()) << Join(problems);
  EXPECT_TRUE(picture::CheckTitleLayout(title_->pixels.data()).empty()) << "as a mode 0x13 frame buffer";
  auto palette = picture::TitlePaletteRgb();
  // A shorter palette must fail here, because the resize below would pad it instead of cutting it.
  ASSERT_GE(title_->palette.size(), palette.size());
  title_->palette.resize(palette.size());
  EXPECT_EQ(title_->palette, palette) << "the PNG shows the intro's colours";
}

TEST_F(TitleLayoutTest, EachDamageIsReported) {
  const struct {
    const char* name;
    std::function<void(IndexedImage&)> damage;
    std::vector<const char*> expected;
  } cases[] = {
      {"a lamp pixel moved out of its box",
       [](IndexedImage& p) {
         // One 12 is lost at (33, 54) and another drawn at (17, 54). The expected count of 649
         // shows that the stray one does not make up for the loss: pixels are counted inside the
         // lamp's box.
         Px(p, 33, 54) = 11;
         Px(p, 17, 54) = 12;
       },
       {"lamp colour 12 has 649 pixels", "lamp colour 12 is used outside its box"}},
      {"lamp colour 12 in the logo",
       [](IndexedImage& p) {
         // Spanning takes the last column and row as part of the area; the one-row rectangles of
         // the two-line case depend on that.
         auto [x, y] = FirstLit(p, Rect::Spanning(60, 2, 266, 99));
         Px(p, x, y) = 12;
       },
       {"lamp colour 12 is used outside its box", "the logo uses colours other than"}},
      {"a lit pixel in the scroll window", [](IndexedImage& p) { Px(p, 160, 182) = 9; },
       {"scroll text window"}},
      {"lamp colour 13 of 649 pixels", [](IndexedImage& p) { Px(p, 293, 77) = 0; },
       {"lamp colour 13 has 649 pixels"}},
      {"a lamp with a square corner", [](IndexedImage& p) { Px(p, 48, 88) = 14; },
       {"lamp colour 14 is not rounded"}},
      {"lamp colour 15 in the slogans",
       [](IndexedImage& p) {
         auto [x, y] = FirstLit(p, picture::kSloganBand);
         Px(p, x, y) = 15;
       },
       {"the slogans use colours other than", "lamp colour 15 is used outside"}},
      {"a brown in the slogans",
       [](IndexedImage& p) {
         // The slogan band starts at row 108. Searching from row 130 puts the brown lower down, so
         // the colour check has to cover more than the band's top.
         auto [x, y] = FirstLit(p, Rect::Spanning(0, 130, picture::kPictureWidth - 1, 166));
         Px(p, x, y) = 2;
       },
       {"the slogans use colours other than"}},
      {"a colour past 15", [](IndexedImage& p) { Px(p, 0, 0) = 16; }, {"colours above 15", "rows outside"}},
      {"a pixel between the bands", [](IndexedImage& p) { Px(p, 200, 104) = 7; }, {"rows outside"}},
      {"white in the frame", [](IndexedImage& p) { Px(p, 160, 170) = 4; }, {"the scroller frame uses colours"}},
      {"the frame gone right of the window",
       [](IndexedImage& p) {
         // x1 is exclusive, so it is the first column right of the window. Blanking from there to
         // the picture's edge empties the frame beside each window row, hence the 9 rows in the
         // message.
         const Rect& w = picture::kScrollWindow;
         for (int y = w.y0; y < w.y1; ++y) {
           for (int x = w.x1; x < picture::kPictureWidth; ++x) Px(p, x, y) = 0;
         }
       },
       {"the scroller frame is missing right of the window: 9 rows"}},
      {"a logo of two lines",
       [](IndexedImage& p) {
         // Blank the last line: up from the bottom to its foot, then to its top.
         auto lit = [&p](int row) { return FirstLit(p, Rect::Spanning(57, row, 269, row)).first >= 0; };
         // Neither loop has a bound of its own: they rely on the logo having a lit row, and a
         // black row above its last line. Afterwards y is the top row of that line.
         int y = 99;
         while (!lit(y)) --y;
         while (lit(y - 1)) --y;
         for (; y <= 99; ++y) {
           for (int x = 57; x <= 269; ++x) Px(p, x, y) = 0;
         }
       },
       {"the logo (rows 2..99, columns 0..319) has 2 lines"}},
      {"a logo without its outline",
       [](IndexedImage& p) {
         for (int y = 2; y <= 99; ++y) {
           for (int x = 57; x <= 269; ++x) {
             if (Px(p, x, y) >= 1 && Px(p, x, y) <= 3) Px(p, x, y) = 0;
           }
         }
       },
       {"no outline in browns"}},
      {"slogans run together",
       [](IndexedImage& p) {
         // Lighting column 0 in each row of the band leaves no black row to separate the slogans,
         // so they count as one line.
         for (int y = 108; y <= 166; ++y) Px(p, 0, y) = 8;
       },
       {"the slogan band (rows 108..166, columns 0..319) has 1 lines"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages a fresh copy, so the problems of one case cannot show up in the next.
    IndexedImage damaged = *title_;
    c.damage(damaged);
    auto problems = picture::CheckTitleLayout(damaged);
    for (const char* text : c.expected) EXPECT_TRUE(Mentions(problems, text)) << text << " in:\n" << Join(problems);
    EXPECT_EQ(picture::CheckTitleLayout(damaged.pixels.data()), problems) << "the frame buffer check agrees";
  }
}

TEST_F(TitleLayoutTest, APictureOfTheWrongSizeIsRefusedOutright) {
  IndexedImage small = *title_;
  small.height = 199;
  // The pixels shrink together with the height, so the image agrees with itself and its size is
  // the one thing wrong.
  small.pixels.resize(static_cast<size_t>(picture::kPictureWidth * 199));
  auto problems = picture::CheckTitleLayout(small);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("320 x 199"), std::string::npos) << problems[0];
}

}  // namespace
