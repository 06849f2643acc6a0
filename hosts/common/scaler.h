#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hosts/common/screen_image.h"

// Scaling the emulated display to the 4:3 picture a monitor shows, for the
// window and for video: sharp pixels at any size, no line dropped or doubled.

namespace hosts {

// A scaling from one picture size to another, worked out once. Each axis is
// first repeated to the smallest whole multiple at or above the target, then
// averaged down by area: where the target is a whole multiple every pixel is
// simply repeated, elsewhere only the outputs on a pixel's edge mix it with
// its neighbour. Weights are in 1/256 and each pass rounds to 8 bits, so a
// uniform colour stays exact.
class AspectScaler {
 public:
  AspectScaler(int inWidth, int inHeight, int outWidth, int outHeight);

  int inWidth() const { return inW_; }
  int inHeight() const { return inH_; }
  int outWidth() const { return static_cast<int>(cols_.first.size()); }
  int outHeight() const { return static_cast<int>(rows_.first.size()); }

  // The output pixels that show any of the source pixels in `source`.
  Rect OutputOf(Rect source) const;

  // Draws the output pixels in `area` of the scaled `in` (which has the
  // scaler's input size) as 0x00RRGGBB: output pixel (x, y) goes to
  // out[y * pitch + x].
  void Draw(const Frame& in, Rect area, uint32_t* out, size_t pitch) const;

 private:
  // One axis: output o averages count[o] source pixels from first[o] on,
  // with weights summing to 256.
  struct Taps {
    std::vector<int> first, count, offset;  // offset: where o's weights start
    std::vector<uint16_t> weights;
  };
  static Taps MakeTaps(int n, int outN);
  // The outputs that source pixels [s0, s1) reach along one axis.
  static void Reach(const Taps& t, int s0, int s1, int* o0, int* o1);

  int inW_, inH_;
  Taps cols_, rows_;
  mutable std::vector<uint32_t> packed_;  // one source row as 0x00RRGGBB
  mutable std::vector<uint32_t> band_;    // source rows scaled across
};

// The smallest N (1 to kMostShotScale) for which N x 320 by N x 240, the
// 4:3 picture, keeps every pixel of a width x height display sharp: along
// each axis every pixel repeated a whole number of times, or at least
// twice, so that the mixed pixels on the edges are a small part of each.
// 2 (640 x 480) for 320 x 200; 5 (1600 x 1200) for the text screen's 720 x 400.
constexpr int kMostShotScale = 6;
int SharpShotScale(int width, int height);

// Scales a whole picture to outWidth x outHeight (a 4:3 size such as 640x480
// or 1280x960 undoes the VGA's non-square pixels). out may be &in.
void ScaleToAspect(const Frame& in, int outWidth, int outHeight, Frame* out);

}  // namespace hosts
