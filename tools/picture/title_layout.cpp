#include "tools/picture/title_layout.h"

#include <functional>

#include "screen/title_palette.h"

namespace picture {

const std::array<std::array<uint8_t, 3>, 16> kTitleDac = [] {
  std::array<std::array<uint8_t, 3>, 16> dac{};  // 0: the background, black
  for (int n = 1; n <= 11; ++n) {
    for (int c = 0; c < 3; ++c) dac[n][c] = screen::TitlePalette[n - 1][c];
  }
  // The lamps at their brightest, as the intro lights them: red 12 and 13, blue 14 and 15.
  dac[12] = dac[13] = {48, 0, 0};
  dac[14] = dac[15] = {0, 0, 48};
  return dac;
}();

std::vector<std::array<uint8_t, 3>> TitlePaletteRgb() {
  std::vector<std::array<uint8_t, 3>> palette;
  for (const auto& dac : kTitleDac) {
    std::array<uint8_t, 3> rgb;
    for (size_t c = 0; c < 3; ++c) rgb[c] = static_cast<uint8_t>((dac[c] << 2) | (dac[c] >> 4));
    palette.push_back(rgb);
  }
  return palette;
}

namespace {

std::string Where(int x, int y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

std::string Span(int first, int last) {
  return first == last ? std::to_string(first) : std::to_string(first) + ".." + std::to_string(last);
}

std::string Describe(const Rect& r) { return "rows " + Span(r.top, r.bottom) + ", columns " + Span(r.left, r.right); }

// Counts the pixels that break one rule and remembers the first of them.
struct Offenders {
  int count = 0;
  int x = -1, y = -1;
  uint8_t colour = 0;
  void Add(int px, int py, uint8_t c) {
    if (count++ == 0) {
      x = px;
      y = py;
      colour = c;
    }
  }
  // "N pixels, the first colour C at (X, Y)"
  std::string Summary() const {
    return std::to_string(count) + (count == 1 ? " pixel" : " pixels") + ", the first colour " +
           std::to_string(colour) + " at " + Where(x, y);
  }
};

class Checker {
 public:
  explicit Checker(const uint8_t* pixels) : pixels_(pixels) {}

  std::vector<std::string> Run() {
    CheckColourRange();
    CheckEmptyRows();
    CheckWindowAndFrame();
    for (const Lamp& lamp : kLamps) CheckLamp(lamp);
    CheckLogo();
    CheckSlogans();
    return std::move(problems_);
  }

 private:
  uint8_t At(int x, int y) const { return pixels_[y * kTitleWidth + x]; }

  void Scan(const Rect& r, const std::function<bool(int, int)>& skip, const std::function<bool(uint8_t)>& bad,
            Offenders* found) const {
    for (int y = r.top; y <= r.bottom; ++y) {
      for (int x = r.left; x <= r.right; ++x) {
        if (skip && skip(x, y)) continue;
        if (bad(At(x, y))) found->Add(x, y, At(x, y));
      }
    }
  }

  void Report(const Offenders& found, const std::string& what) {
    if (found.count > 0) problems_.push_back(what + ": " + found.Summary());
  }

  // Rows of the rectangle (less skipped pixels) that hold anything but black,
  // grouped into runs of consecutive rows.
  std::vector<std::pair<int, int>> Lines(const Rect& r, const std::function<bool(int, int)>& skip) const {
    std::vector<std::pair<int, int>> runs;
    for (int y = r.top; y <= r.bottom; ++y) {
      bool lit = false;
      for (int x = r.left; x <= r.right && !lit; ++x) lit = !(skip && skip(x, y)) && At(x, y) != kBlack;
      if (!lit) continue;
      if (!runs.empty() && runs.back().second == y - 1) {
        runs.back().second = y;
      } else {
        runs.push_back({y, y});
      }
    }
    return runs;
  }

  void CheckLineCount(const Rect& r, const std::function<bool(int, int)>& skip, size_t expected,
                      const std::string& what) {
    auto runs = Lines(r, skip);
    if (runs.size() == expected) return;
    std::string rows;
    for (const auto& [first, last] : runs) rows += (rows.empty() ? "" : ", ") + Span(first, last);
    problems_.push_back(what + " (" + Describe(r) + ") has " + std::to_string(runs.size()) +
                        " lines of lettering" + (rows.empty() ? "" : " (rows " + rows + ")") + ", " +
                        std::to_string(expected) + " expected");
  }

  void CheckColourRange() {
    Offenders found;
    Scan({0, kTitleHeight - 1, 0, kTitleWidth - 1}, nullptr, [](uint8_t c) { return c > kLastPictureColour; },
         &found);
    Report(found, "colours above 15");
  }

  void CheckEmptyRows() {
    Offenders found;
    for (int y = 0; y < kTitleHeight; ++y) {
      if (kLogoBand.Contains(0, y) || kSloganBand.Contains(0, y) || kFrameBand.Contains(0, y)) continue;
      Scan({y, y, 0, kTitleWidth - 1}, nullptr, [](uint8_t c) { return c != kBlack; }, &found);
    }
    Report(found, "rows outside the logo (2..99), slogan (108..166) and scroller frame (169..195) bands are not black");
  }

  void CheckWindowAndFrame() {
    Offenders lit;
    Scan(kScrollWindow, nullptr, [](uint8_t c) { return c != kBlack; }, &lit);
    Report(lit, "the scroll text window (" + Describe(kScrollWindow) + ") is not black");

    auto in_window = [](int x, int y) { return kScrollWindow.Contains(x, y); };
    auto not_frame_colour = [](uint8_t c) { return c != kBlack && (c < kFirstFrameGrey || c > kLastGrey); };
    Offenders odd;
    Scan(kFrameBand, in_window, not_frame_colour, &odd);
    Report(odd, "the scroller frame uses colours other than black and greys 5..11");

    // Every row and column across each side of the frame has some grey.
    auto grey = [](uint8_t c) { return c >= kFirstFrameGrey && c <= kLastGrey; };
    struct Side {
      const char* name;
      Rect area;
      bool by_column;  // scan each column (above/below) or each row (left/right)
    };
    const Side sides[] = {
        {"above", {kFrameBand.top, kScrollWindow.top - 1, kScrollWindow.left, kScrollWindow.right}, true},
        {"below", {kScrollWindow.bottom + 1, kFrameBand.bottom, kScrollWindow.left, kScrollWindow.right}, true},
        {"left of", {kScrollWindow.top, kScrollWindow.bottom, 0, kScrollWindow.left - 1}, false},
        {"right of", {kScrollWindow.top, kScrollWindow.bottom, kScrollWindow.right + 1, kTitleWidth - 1}, false},
    };
    for (const Side& side : sides) {
      int missing = 0, first = -1;
      int lines = side.by_column ? side.area.Width() : side.area.Height();
      for (int i = 0; i < lines; ++i) {
        bool found = false;
        int length = side.by_column ? side.area.Height() : side.area.Width();
        for (int j = 0; j < length && !found; ++j) {
          int x = side.by_column ? side.area.left + i : side.area.left + j;
          int y = side.by_column ? side.area.top + j : side.area.top + i;
          found = grey(At(x, y));
        }
        if (!found && missing++ == 0) first = side.by_column ? side.area.left + i : side.area.top + i;
      }
      if (missing > 0) {
        problems_.push_back(std::string("the scroller frame is missing ") + side.name + " the window: " +
                            std::to_string(missing) + (side.by_column ? " columns" : " rows") +
                            " without grey, the first " + (side.by_column ? "x = " : "y = ") +
                            std::to_string(first));
      }
    }
  }

  void CheckLamp(const Lamp& lamp) {
    const std::string name = "lamp colour " + std::to_string(lamp.colour);
    int inside = 0;
    Offenders outside;
    for (int y = 0; y < kTitleHeight; ++y) {
      for (int x = 0; x < kTitleWidth; ++x) {
        if (At(x, y) != lamp.colour) continue;
        if (lamp.box.Contains(x, y)) {
          ++inside;
        } else {
          outside.Add(x, y, lamp.colour);
        }
      }
    }
    if (inside != kLampPixels) {
      problems_.push_back(name + " has " + std::to_string(inside) + " pixels in its box (" + Describe(lamp.box) +
                          "), " + std::to_string(kLampPixels) + " expected");
    }
    Report(outside, name + " is used outside its box (" + Describe(lamp.box) + ")");
    const Rect& b = lamp.box;
    const std::pair<int, int> corners[] = {{b.left, b.top}, {b.right, b.top}, {b.left, b.bottom}, {b.right, b.bottom}};
    for (const auto& [x, y] : corners) {
      if (At(x, y) == lamp.colour) problems_.push_back(name + " is not rounded: its box corner " + Where(x, y) + " is lit");
    }
  }

  void CheckLogo() {
    auto lamp_column = [](int x, int y) {
      return kLampColumns[0].Contains(x, y) || kLampColumns[1].Contains(x, y);
    };
    Offenders odd;
    Scan(kLogoBand, lamp_column, [](uint8_t c) { return c > kLastFixedColour; }, &odd);
    Report(odd, "the logo uses colours other than black, browns 1..3 and greys 4..11");
    Offenders greys, browns;
    Scan(kLogoBand, lamp_column, [](uint8_t c) { return c >= kFirstGrey && c <= kLastGrey; }, &greys);
    Scan(kLogoBand, lamp_column, [](uint8_t c) { return c >= kFirstBrown && c <= kLastBrown; }, &browns);
    if (greys.count == 0) problems_.push_back("the logo has no shading in greys 4..11");
    if (browns.count == 0) problems_.push_back("the logo has no outline in browns 1..3");
    CheckLineCount(kLogoBand, lamp_column, 3, "the logo");
  }

  void CheckSlogans() {
    Offenders odd;
    Scan(kSloganBand, nullptr, [](uint8_t c) { return c != kBlack && (c < kFirstGrey || c > kLastGrey); }, &odd);
    Report(odd, "the slogans use colours other than black and greys 4..11");
    CheckLineCount(kSloganBand, nullptr, 2, "the slogan band");
  }

  const uint8_t* pixels_;
  std::vector<std::string> problems_;
};

}  // namespace

std::vector<std::string> CheckTitleLayout(const support::IndexedImage& image) {
  if (image.width != kTitleWidth || image.height != kTitleHeight) {
    return {"the picture is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
            " pixels, 320 x 200 expected"};
  }
  if (image.pixels.size() != static_cast<size_t>(kTitlePixels)) {
    return {"the picture holds " + std::to_string(image.pixels.size()) + " pixels, 64000 expected"};
  }
  return Checker(image.pixels.data()).Run();
}

std::vector<std::string> CheckTitleLayout(const uint8_t* frame) { return Checker(frame).Run(); }

}  // namespace picture
