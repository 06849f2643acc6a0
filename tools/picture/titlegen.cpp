// titlegen [--logo-font FONT] [--text-font FONT] [--unchecked] OUT.png
//
// Draws the intro's title picture: a three-line chrome logo with a brown
// outline and extrusion, two slogan lines, the two lamp housings with their
// four lamps, and the frame of the scroll text window. Lettering comes from
// FreeType; the shading, outline, shadow and all the metalwork are drawn here
// pixel by pixel in the picture's 16 colours. The result keeps the layout that
// title_layout.h describes (checked before anything is written).

#include <ft2build.h>
#include FT_FREETYPE_H

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/failure.h"
#include "support/png_io.h"
#include "tools/picture/title_layout.h"

namespace {

using picture::kPictureHeight;
using picture::kPictureWidth;
using picture::Rect;

// ---- pixel planes ----------------------------------------------------------

struct Canvas {
  std::vector<uint8_t> px = std::vector<uint8_t>(picture::kPicturePixels, 0);
  static bool Inside(int x, int y) { return x >= 0 && y >= 0 && x < kPictureWidth && y < kPictureHeight; }
  void Set(int x, int y, uint8_t c) {
    if (Inside(x, y)) px[y * kPictureWidth + x] = c;
  }
};

struct Mask {
  std::vector<uint8_t> on = std::vector<uint8_t>(picture::kPicturePixels, 0);
  bool operator()(int x, int y) const { return Canvas::Inside(x, y) && on[y * kPictureWidth + x] != 0; }
  void Set(int x, int y) {
    if (Canvas::Inside(x, y)) on[y * kPictureWidth + x] = 1;
  }
};

// Pixels within the given 8-neighbourhood radius of the mask.
Mask Grow(const Mask& m, int radius) {
  Mask out;
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      bool hit = false;
      for (int dy = -radius; dy <= radius && !hit; ++dy) {
        for (int dx = -radius; dx <= radius && !hit; ++dx) hit = m(x + dx, y + dy);
      }
      if (hit) out.Set(x, y);
    }
  }
  return out;
}

// 4 x 4 ordered dither: picks one of the two colours nearest a fractional
// shade, so gradients between the greys come out as the familiar cross-hatch.
uint8_t Dither(double shade, int x, int y, int lo, int hi) {
  static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  shade = std::clamp(shade, static_cast<double>(lo), static_cast<double>(hi));
  double base = std::floor(shade);
  double threshold = (kBayer[y & 3][x & 3] + 0.5) / 16.0;
  int c = static_cast<int>(base) + ((shade - base) > threshold ? 1 : 0);
  return static_cast<uint8_t>(std::clamp(c, lo, hi));
}

// ---- lettering -------------------------------------------------------------

class Typesetter {
 public:
  Typesetter() {
    if (FT_Init_FreeType(&library_) != 0) throw support::Failure("FreeType cannot start");
  }
  ~Typesetter() { FT_Done_FreeType(library_); }
  Typesetter(const Typesetter&) = delete;
  Typesetter& operator=(const Typesetter&) = delete;

  struct Line {
    std::string text;
    std::string font;
    int cap_height;     // pixels from baseline to the top of a flat capital
    int cap_top;        // row of that top
    int left, right;    // the columns the line is centred in (and fits in)
    double tracking;    // extra pixels between letters
    double stretch;     // width of the letters against the font's own
    bool crisp;         // hinted one-bit rendering, for small text
  };

  // The line's letters as a mask: the capitals' flat tops on cap_top, squeezed
  // narrower if the line would not fit in left..right.
  Mask Render(const Line& line) {
    FT_Face face = nullptr;
    if (FT_New_Face(library_, line.font.c_str(), 0, &face) != 0) {
      throw support::Failure("cannot load the font " + line.font);
    }
    Mask mask;
    try {
      mask = RenderWith(face, line);
    } catch (...) {
      FT_Done_Face(face);
      throw;
    }
    FT_Done_Face(face);
    return mask;
  }

 private:
  static FT_Int32 LoadFlags(const Line& line) {
    return line.crisp ? FT_LOAD_TARGET_MONO : (FT_LOAD_NO_HINTING | FT_LOAD_TARGET_NORMAL);
  }

  static double CapRatio(FT_Face face) {
    if (FT_Load_Char(face, 'H', FT_LOAD_NO_SCALE) != 0) throw support::Failure("the font has no H");
    return static_cast<double>(face->glyph->metrics.height) / face->units_per_EM;
  }

  // Width in pixels of the line at the face's current size.
  double Measure(FT_Face face, const Line& line) {
    double width = 0;
    for (size_t i = 0; i < line.text.size(); ++i) {
      if (FT_Load_Char(face, static_cast<unsigned char>(line.text[i]), LoadFlags(line)) != 0) continue;
      width += static_cast<double>(face->glyph->linearHoriAdvance) / 65536.0;
      if (i + 1 < line.text.size()) width += line.tracking;
    }
    return width;
  }

  static void SetSize(FT_Face face, double em_x, double em_y) {
    FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(std::lround(em_x * 64)),
                     static_cast<FT_F26Dot6>(std::lround(em_y * 64)), 72, 72);
  }

  Mask RenderWith(FT_Face face, const Line& line) {
    double em_y = line.cap_height / CapRatio(face);
    double em_x = em_y * line.stretch;
    SetSize(face, em_x, em_y);
    double room = line.right - line.left + 1;
    double width = Measure(face, line);
    if (width > room) {
      em_x *= room / width;
      SetSize(face, em_x, em_y);
      width = Measure(face, line);
    }
    double pen = line.left + (room - width) / 2;
    int baseline = line.cap_top + line.cap_height;

    Mask mask;
    for (size_t i = 0; i < line.text.size(); ++i) {
      double whole = std::floor(pen);
      FT_Vector shift{static_cast<FT_Pos>(std::lround((pen - whole) * 64)), 0};
      FT_Set_Transform(face, nullptr, line.crisp ? nullptr : &shift);
      FT_Int32 flags = LoadFlags(line) | FT_LOAD_RENDER;
      if (line.crisp) flags |= FT_LOAD_MONOCHROME;
      if (FT_Load_Char(face, static_cast<unsigned char>(line.text[i]), flags) != 0) continue;
      const FT_GlyphSlot g = face->glyph;
      const FT_Bitmap& b = g->bitmap;
      int x0 = static_cast<int>(whole) + g->bitmap_left;
      int y0 = baseline - g->bitmap_top;
      for (unsigned row = 0; row < b.rows; ++row) {
        const unsigned char* src = b.buffer + static_cast<long>(row) * b.pitch;
        for (unsigned col = 0; col < b.width; ++col) {
          bool on = b.pixel_mode == FT_PIXEL_MODE_MONO ? (src[col / 8] >> (7 - col % 8) & 1) != 0 : src[col] >= 128;
          if (on) mask.Set(x0 + static_cast<int>(col), y0 + static_cast<int>(row));
        }
      }
      pen += static_cast<double>(g->linearHoriAdvance) / 65536.0 + line.tracking;
    }
    FT_Set_Transform(face, nullptr, nullptr);
    return mask;
  }

  FT_Library library_ = nullptr;
};

// ---- the logo --------------------------------------------------------------

// Chrome: a sky that brightens down to a white horizon just above the middle,
// a dark ground under it that lightens again towards the foot of the letters;
// highlights on the edges facing the light (top left), shade on the others.
void DrawChromeLine(Canvas* canvas, const Mask& face, int cap_top, int cap_height) {
  Mask ring = Grow(face, 1);
  // Extrusion: the grown letter shifted down and right, behind everything.
  constexpr int kDepth = 2;
  for (int d = kDepth; d >= 1; --d) {
    for (int y = 0; y < kPictureHeight; ++y) {
      for (int x = 0; x < kPictureWidth; ++x) {
        if (ring(x - d, y - d) && !ring(x, y)) canvas->Set(x, y, picture::kLastBrown);
      }
    }
  }
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      if (!ring(x, y) || face(x, y)) continue;
      // The outline: bright where it faces the light.
      bool lit_side = face(x + 1, y + 1) || face(x, y + 1) || face(x + 1, y);
      canvas->Set(x, y, lit_side ? picture::kFirstBrown : static_cast<uint8_t>(picture::kFirstBrown + 1));
    }
  }
  const double horizon = 0.52;
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      if (!face(x, y)) continue;
      double v = (y - cap_top + 0.5) / cap_height;
      double shade;
      if (v < horizon) {
        shade = 9.0 - 5.0 * (v / horizon);  // 9 at the top to white at the horizon
      } else {
        shade = 11.0 - 4.5 * ((v - horizon) / (1.0 - horizon));  // dark ground, lighter below
      }
      if (!face(x, y - 1)) shade -= 2.0;
      if (!face(x - 1, y)) shade -= 1.0;
      if (!face(x, y + 1)) shade += 1.5;
      if (!face(x + 1, y)) shade += 1.0;
      canvas->Set(x, y, Dither(shade, x, y, picture::kFirstGrey, picture::kLastGrey));
    }
  }
}

// A four-pointed glint where the light catches the chrome.
void DrawGlint(Canvas* canvas, int x, int y) {
  static constexpr uint8_t kArm[] = {4, 4, 5, 6, 8};
  for (int i = 1; i <= 5; ++i) {
    uint8_t c = kArm[i - 1];
    canvas->Set(x - i, y, c);
    canvas->Set(x + i, y, c);
    if (i <= 3) {
      canvas->Set(x, y - i, kArm[i]);
      canvas->Set(x, y + i, kArm[i]);
    }
  }
  for (int dx : {-1, 1}) {
    for (int dy : {-1, 1}) canvas->Set(x + dx, y + dy, 6);
  }
  canvas->Set(x, y, 4);
}

// The first face pixel met scanning rows from the top, from the left or from
// the right.
std::pair<int, int> TopCorner(const Mask& face, bool from_left) {
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int i = 0; i < kPictureWidth; ++i) {
      int x = from_left ? i : kPictureWidth - 1 - i;
      if (face(x, y)) return {x, y};
    }
  }
  return {-1, -1};
}

// ---- slogans ---------------------------------------------------------------

void DrawSloganLine(Canvas* canvas, const Mask& face, int cap_top, int cap_height) {
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      if (face(x - 1, y - 1) && !face(x, y)) canvas->Set(x, y, picture::kLastGrey);
    }
  }
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      if (!face(x, y)) continue;
      // Too small to dither: one grey per row, white at the top.
      double v = (y - cap_top + 0.5) / cap_height;
      canvas->Set(x, y, static_cast<uint8_t>(std::clamp(static_cast<int>(4.0 + 5.0 * v), 4, 9)));
    }
  }
}

// ---- metalwork -------------------------------------------------------------

// A raised plate with rounded corners: light edges top and left, dark edges
// bottom and right, a brushed face in between.
void DrawPlate(Canvas* canvas, const Rect& r, int corner, double face_top, double face_bottom) {
  // The plate's outermost columns and rows.
  const int left = r.x0, right = r.x1 - 1, top = r.y0, bottom = r.y1 - 1;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      int dx = std::min(x - left, right - x), dy = std::min(y - top, bottom - y);
      int edge = std::min(dx, dy);
      if (dx < corner && dy < corner) {
        double distance = std::hypot(corner - (dx + 0.5), corner - (dy + 0.5));
        if (distance > corner) continue;  // outside the rounding
        edge = static_cast<int>(std::floor(corner - distance));
      }
      // The light comes from the top left.
      bool lit = dy <= dx ? (y - top <= bottom - y) : (x - left <= right - x);
      uint8_t c;
      if (edge == 0) {
        c = lit ? 5 : 11;
      } else if (edge == 1) {
        c = lit ? 6 : 10;
      } else {
        // Brushed metal: the gradient steps from row to row, never across.
        double v = static_cast<double>(y - top) / std::max(1, r.height() - 1);
        c = Dither(face_top + (face_bottom - face_top) * v, 0, y, 6, 10);
      }
      canvas->Set(x, y, c);
    }
  }
}

// A rim around a hole, ring by ring outwards: shades[0] is the ring touching
// the hole. Each ring has a colour for the pixels above and left of the hole
// and one for those below and right of it.
struct RimShade {
  uint8_t top_left, bottom_right;
};

void DrawRim(Canvas* canvas, const std::function<bool(int, int)>& inside, const Rect& area,
             const std::vector<RimShade>& shades) {
  const int width = static_cast<int>(shades.size());
  for (int y = area.y0; y < area.y1; ++y) {
    for (int x = area.x0; x < area.x1; ++x) {
      if (inside(x, y)) continue;
      // The nearest hole pixel, ring by ring (8-neighbourhood distance).
      int ring = 0, toward_x = 0, toward_y = 0;
      for (int r = 1; r <= width && ring == 0; ++r) {
        int best = 1 << 30;
        for (int dy = -r; dy <= r; ++dy) {
          for (int dx = -r; dx <= r; ++dx) {
            if (std::max(std::abs(dx), std::abs(dy)) != r || !inside(x + dx, y + dy)) continue;
            int d2 = dx * dx + dy * dy;
            if (d2 < best) {
              best = d2;
              ring = r;
              toward_x = dx;
              toward_y = dy;
            }
          }
        }
      }
      if (ring == 0) continue;
      int lean = toward_x + toward_y;
      bool top_left = lean > 0 || (lean == 0 && toward_y > 0);
      const RimShade& s = shades[static_cast<size_t>(ring - 1)];
      canvas->Set(x, y, top_left ? s.top_left : s.bottom_right);
    }
  }
}

void DrawRivet(Canvas* canvas, int x, int y) {
  canvas->Set(x, y, 5);
  canvas->Set(x + 1, y, 7);
  canvas->Set(x, y + 1, 7);
  canvas->Set(x + 1, y + 1, 11);
}

void DrawLampHousing(Canvas* canvas, const picture::Lamp& upper, const picture::Lamp& lower) {
  Rect plate = Rect{upper.box.x0, upper.box.y0, upper.box.x1, lower.box.y1}.Grown(6);
  DrawPlate(canvas, plate, 3, 8.0, 10.0);
  for (const picture::Lamp* lamp : {&upper, &lower}) {
    // A dark gap round the lens, then a raised chrome bezel.
    Rect area = lamp->box.Grown(3);
    DrawRim(canvas, [lamp](int x, int y) { return picture::InLampShape(*lamp, x, y); }, area,
            {{11, 11}, {5, 9}, {7, 10}});
  }
  for (const picture::Lamp* lamp : {&upper, &lower}) {
    for (int y = lamp->box.y0; y < lamp->box.y1; ++y) {
      for (int x = lamp->box.x0; x < lamp->box.x1; ++x) {
        if (picture::InLampShape(*lamp, x, y)) canvas->Set(x, y, lamp->colour);
      }
    }
  }
  DrawRivet(canvas, plate.x0 + 3, plate.y0 + 2);
  DrawRivet(canvas, plate.x1 - 5, plate.y0 + 2);
  DrawRivet(canvas, plate.x0 + 3, plate.y1 - 4);
  DrawRivet(canvas, plate.x1 - 5, plate.y1 - 4);
}

void DrawScrollerFrame(Canvas* canvas) {
  const Rect& w = picture::kScrollWindow;
  DrawPlate(canvas, picture::kFrameBand, 3, 7.0, 9.5);
  Rect area = w.Grown(3);
  DrawRim(canvas, [&w](int x, int y) { return w.Contains(x, y); }, area, {{11, 5}, {10, 6}});
  for (int y = w.y0; y < w.y1; ++y) {
    for (int x = w.x0; x < w.x1; ++x) canvas->Set(x, y, picture::kBlack);
  }
  DrawRivet(canvas, 3, picture::kFrameBand.y0 + 3);
  DrawRivet(canvas, kPictureWidth - 5, picture::kFrameBand.y0 + 3);
  DrawRivet(canvas, 3, picture::kFrameBand.y1 - 5);
  DrawRivet(canvas, kPictureWidth - 5, picture::kFrameBand.y1 - 5);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Draws the intro's 320 x 200 title picture as a 16-colour palette PNG."};
  std::string out;
  std::string logo_font = "/usr/share/fonts/opentype/urw-base35/NimbusSans-BoldItalic.otf";
  std::string text_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  app.add_option("--logo-font", logo_font, "font of the logo")->check(CLI::ExistingFile);
  app.add_option("--text-font", text_font, "font of the slogans")->check(CLI::ExistingFile);
  bool unchecked = false;
  app.add_flag("--unchecked", unchecked, "write the picture even if it breaks the layout (to look at it)");
  app.add_option("OUT.png", out, "the picture to write")->required();
  CLI11_PARSE(app, argc, argv);

  try {
    Canvas canvas;
    Typesetter type;

    struct LogoLine {
      const char* text;
      int cap_top, cap_height;
      double tracking, stretch;
      int glint;  // a glint on the first letter (-1), the last (1) or none (0)
    };
    const LogoLine logo[] = {
        {"ANOTHER", 4, 20, 2.0, 1.15, -1},
        {"INTRO", 32, 32, 3.0, 1.45, 1},
        {"BY ZORVELINE", 73, 20, 1.5, 1.0, 0},
    };
    for (const LogoLine& l : logo) {
      Mask face = type.Render({l.text, logo_font, l.cap_height, l.cap_top, 60, 266, l.tracking, l.stretch, false});
      DrawChromeLine(&canvas, face, l.cap_top, l.cap_height);
      if (l.glint != 0) {
        auto [x, y] = TopCorner(face, l.glint < 0);
        DrawGlint(&canvas, x + (l.glint < 0 ? 2 : -3), y + 3);
      }
    }

    struct SloganLine {
      const char* text;
      int cap_top;
    };
    const SloganLine slogans[] = {
        {"FOUR CHANNELS MIXED IN A TIMER IRQ", 115},
        {"ON PC SPEAKER OR SOUND BLASTER", 141},
    };
    for (const SloganLine& s : slogans) {
      Mask face = type.Render({s.text, text_font, 9, s.cap_top, 6, 313, 1.0, 1.0, true});
      DrawSloganLine(&canvas, face, s.cap_top, 9);
    }

    DrawLampHousing(&canvas, picture::kLamps[0], picture::kLamps[1]);
    DrawLampHousing(&canvas, picture::kLamps[2], picture::kLamps[3]);
    DrawScrollerFrame(&canvas);

    support::IndexedImage image{kPictureWidth, kPictureHeight, canvas.px, picture::TitlePaletteRgb()};
    auto problems = picture::CheckTitleLayout(image);
    if (!problems.empty()) {
      std::string message = "the picture breaks the title layout:";
      for (const auto& p : problems) message += "\n  " + p;
      if (!unchecked) throw support::Failure(message);
      std::fprintf(stderr, "titlegen: %s\n", message.c_str());
    }
    std::string error;
    support::Require(support::WritePngIndexed(out, image, &error), error);
  } catch (const support::Failure& e) {
    std::fprintf(stderr, "titlegen: %s\n", e.what());
    return e.status();
  }
  return 0;
}
