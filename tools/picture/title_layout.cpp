/*
 * Derives the title picture's palette and checks a picture against the layout rules. Both
 * CheckTitleLayout overloads hand a pixel pointer to a Checker, whose checks scan rectangles and
 * append a message for each broken rule, so one run can report several problems. Offenders gathers
 * the pixels that break a rule, and Report turns them into one message. The pixel reads have no
 * bounds test, so the image overload proves the size first.
 */
#include "tools/picture/title_layout.h"

#include <functional>

#include "screen/level_bars.h"
#include "screen/title_palette.h"

namespace picture {

const std::array<std::array<uint8_t, 3>, kLastPictureColour + 1> kTitleDac = [] {
  std::array<std::array<uint8_t, 3>, kLastPictureColour + 1> dac{};  // 0: the background, black
  // The source table has no entry for the background, hence the shift by one: colour 4 comes from
  // TitlePalette[3].
  for (int n = 1; n <= screen::kTitleColours; ++n) {
    for (int c = 0; c < 3; ++c) dac[n][c] = screen::TitlePalette[n - 1][c];
  }
  // The lamps at their brightest, as the intro lights them: red 12 and 13, blue 14 and 15.
  for (int k = 0; k < screen::kLamps; ++k) {
    dac[screen::LampColour(k)] = screen::LampIsRed(k) ? std::array<uint8_t, 3>{screen::kLampBrightest, 0, 0}
                                                      : std::array<uint8_t, 3>{0, 0, screen::kLampBrightest};
  }
  return dac;
}();

std::vector<std::array<uint8_t, 3>> TitlePaletteRgb() {
  std::vector<std::array<uint8_t, 3>> palette;
  for (const auto& dac : kTitleDac) {
    std::array<uint8_t, 3> rgb;
    // Repeating the top two of the 6 bits at the bottom makes the range reach both ends: 0 stays
    // 0, 32 becomes 130 and 63 becomes 255. A plain shift would stop at 252.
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

// A Rect's x1 and y1 lie one past its last pixel, so 1 comes off to print inclusive ranges.
std::string Describe(const Rect& r) { return "rows " + Span(r.y0, r.y1 - 1) + ", columns " + Span(r.x0, r.x1 - 1); }

// Counts the pixels that break one rule and remembers the first of them.
struct Offenders {
  int count = 0;
  // Stays at -1 until the first Add; Report prints nothing while the count is 0, so these values
  // do not reach a message.
  int x = -1, y = -1;
  uint8_t colour = 0;
  void Add(int px, int py, uint8_t c) {
    // The test sees the count before it rises, so later pixels are counted but leave the first
    // one's place and colour alone.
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

// Serves for one run over one picture: Run moves the collected messages out.
class Checker {
 public:
  // The pixels are borrowed and must stay valid through Run, with kPicturePixels bytes in row
  // order.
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
  // Callers must keep x and y inside the picture: x = 320 would read the start of the next row.
  uint8_t At(int x, int y) const { return pixels_[y * kPictureWidth + x]; }

  // A null `skip` leaves nothing out. Results are added to `found`, so several scans can share one
  // Offenders and end up in a single message.
  void Scan(const Rect& r, const std::function<bool(int, int)>& skip, const std::function<bool(uint8_t)>& bad,
            Offenders* found) const {
    for (int y = r.y0; y < r.y1; ++y) {
      for (int x = r.x0; x < r.x1; ++x) {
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
    for (int y = r.y0; y < r.y1; ++y) {
      bool lit = false;
      // One lit pixel is enough, so the row's scan stops there.
      for (int x = r.x0; x < r.x1 && !lit; ++x) lit = !(skip && skip(x, y)) && At(x, y) != kBlack;
      if (!lit) continue;
      // Only a row directly below the last run extends it: lit rows 4, 5, 6 and 9 give the runs
      // 4..6 and 9..9.
      if (!runs.empty() && runs.back().second == y - 1) {
        runs.back().second = y;
      } else {
        runs.push_back({y, y});
      }
    }
    return runs;
  }

  // A line of lettering is a run of lit rows between black ones. Two lines that touch count as
  // one, and a letter part set apart by a fully black row counts as a line of its own.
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
    Scan(screen::kScreen, nullptr, [](uint8_t c) { return c > kLastPictureColour; }, &found);
    Report(found, "colours above 15");
  }

  void CheckEmptyRows() {
    Offenders found;
    for (int y = 0; y < kPictureHeight; ++y) {
      // The bands span the full width, so testing column 0 decides for the whole row.
      if (kLogoBand.Contains(0, y) || kSloganBand.Contains(0, y) || kFrameBand.Contains(0, y)) continue;
      Scan(Rect{0, y, kPictureWidth, y + 1}, nullptr, [](uint8_t c) { return c != kBlack; }, &found);
    }
    auto rows = [](const Rect& band) { return Span(band.y0, band.y1 - 1); };
    Report(found, "rows outside the logo (" + rows(kLogoBand) + "), slogan (" + rows(kSloganBand) +
                      ") and scroller frame (" + rows(kFrameBand) + ") bands are not black");
  }

  void CheckWindowAndFrame() {
    Offenders lit;
    Scan(kScrollWindow, nullptr, [](uint8_t c) { return c != kBlack; }, &lit);
    Report(lit, "the scroll text window (" + Describe(kScrollWindow) + ") is not black");

    auto in_window = [](int x, int y) { return kScrollWindow.Contains(x, y); };
    // White, the browns and the lamp colours all fail here. The window is skipped because the scan
    // above has already judged it.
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
    const Rect& w = kScrollWindow;
    // The strips lie directly beside the window; the frame's four corner areas belong to none of
    // them.
    const Side sides[] = {
        {"above", Rect{w.x0, kFrameBand.y0, w.x1, w.y0}, true},
        {"below", Rect{w.x0, w.y1, w.x1, kFrameBand.y1}, true},
        {"left of", Rect{0, w.y0, w.x0, w.y1}, false},
        {"right of", Rect{w.x1, w.y0, kPictureWidth, w.y1}, false},
    };
    for (const Side& side : sides) {
      int missing = 0, first = -1;
      int lines = side.by_column ? side.area.width() : side.area.height();
      // Here i picks the row or column that crosses the side and j walks along it from the strip's
      // edge. A single grey pixel is enough to pass, so this finds gaps right through the frame,
      // not thin spots.
      for (int i = 0; i < lines; ++i) {
        bool found = false;
        int length = side.by_column ? side.area.height() : side.area.width();
        for (int j = 0; j < length && !found; ++j) {
          int x = side.by_column ? side.area.x0 + i : side.area.x0 + j;
          int y = side.by_column ? side.area.y0 + j : side.area.y0 + i;
          found = grey(At(x, y));
        }
        if (!found && missing++ == 0) first = side.by_column ? side.area.x0 + i : side.area.y0 + i;
      }
      if (missing > 0) {
        problems_.push_back(std::string("the scroller frame is missing ") + side.name + " the window: " +
                            std::to_string(missing) + (side.by_column ? " columns" : " rows") +
                            " without grey, the first " + (side.by_column ? "x = " : "y = ") +
                            std::to_string(first));
      }
    }
  }

  // Searches the whole picture, since the intro recolours a lamp by its palette entry and a stray
  // pixel elsewhere would change with it.
  void CheckLamp(const Lamp& lamp) {
    const std::string name = "lamp colour " + std::to_string(lamp.colour);
    int inside = 0;
    Offenders outside;
    for (int y = 0; y < kPictureHeight; ++y) {
      for (int x = 0; x < kPictureWidth; ++x) {
        if (At(x, y) != lamp.colour) continue;
        if (lamp.box.Contains(x, y)) {
          ++inside;
        } else {
          outside.Add(x, y, lamp.colour);
        }
      }
    }
    // The expected count is the 31 x 22 box, 682 pixels, less 4 + 2 + 1 + 1 = 8 at each of the
    // four corners: 650.
    if (inside != kLampPixels) {
      problems_.push_back(name + " has " + std::to_string(inside) + " pixels in its box (" + Describe(lamp.box) +
                          "), " + std::to_string(kLampPixels) + " expected");
    }
    Report(outside, name + " is used outside its box (" + Describe(lamp.box) + ")");
    const Rect& b = lamp.box;
    // The count alone would accept a lamp with lit corners and holes elsewhere, so the corner
    // pixels are tested as well.
    const std::pair<int, int> corners[] = {{b.x0, b.y0}, {b.x1 - 1, b.y0}, {b.x0, b.y1 - 1}, {b.x1 - 1, b.y1 - 1}};
    for (const auto& [x, y] : corners) {
      if (At(x, y) == lamp.colour) problems_.push_back(name + " is not rounded: its box corner " + Where(x, y) + " is lit");
    }
  }

  void CheckLogo() {
    // The housings share the logo's rows, so without this exclusion their metal and lamps would
    // count as lettering.
    auto lamp_column = [](int x, int y) {
      return kLampColumns[0].Contains(x, y) || kLampColumns[1].Contains(x, y);
    };
    Offenders odd;
    Scan(kLogoBand, lamp_column, [](uint8_t c) { return c > kLastFixedColour; }, &odd);
    Report(odd, "the logo uses colours other than black, browns 1..3 and greys 4..11");
    Offenders greys, browns;
    // These two scans look for colours that must be present, so here a count of 0 is the failure.
    Scan(kLogoBand, lamp_column, [](uint8_t c) { return c >= kFirstGrey && c <= kLastGrey; }, &greys);
    Scan(kLogoBand, lamp_column, [](uint8_t c) { return c >= kFirstBrown && c <= kLastBrown; }, &browns);
    if (greys.count == 0) problems_.push_back("the logo has no shading in greys 4..11");
    if (browns.count == 0) problems_.push_back("the logo has no outline in browns 1..3");
    CheckLineCount(kLogoBand, lamp_column, 3, "the logo");
  }

  void CheckSlogans() {
    Offenders odd;
    // Unlike the frame, the slogans may use white, so the range starts at 4.
    Scan(kSloganBand, nullptr, [](uint8_t c) { return c != kBlack && (c < kFirstGrey || c > kLastGrey); }, &odd);
    Report(odd, "the slogans use colours other than black and greys 4..11");
    CheckLineCount(kSloganBand, nullptr, 2, "the slogan band");
  }

  const uint8_t* pixels_;
  std::vector<std::string> problems_;
};

}  // namespace

std::vector<std::string> CheckTitleLayout(const support::IndexedImage& image) {
  if (image.width != kPictureWidth || image.height != kPictureHeight) {
    return {"the picture is " + std::to_string(image.width) + " x " + std::to_string(image.height) + " pixels, " +
            std::to_string(kPictureWidth) + " x " + std::to_string(kPictureHeight) + " expected"};
  }
  // The width and height do not prove the buffer's length, and a shorter one would be read past
  // its end.
  if (image.pixels.size() != static_cast<size_t>(kPicturePixels)) {
    return {"the picture holds " + std::to_string(image.pixels.size()) + " pixels, " + std::to_string(kPicturePixels) +
            " expected"};
  }
  return Checker(image.pixels.data()).Run();
}

// A bare pointer carries no size to check, so the caller must supply a complete frame.
std::vector<std::string> CheckTitleLayout(const uint8_t* frame) { return Checker(frame).Run(); }

}  // namespace picture
