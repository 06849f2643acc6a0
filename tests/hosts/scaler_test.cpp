#include "hosts/common/scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace hosts {
namespace {

using Rgb = std::array<int, 3>;

Rgb At(const Frame& f, int x, int y) {
  const uint8_t* p = &f.rgb[(static_cast<size_t>(y) * f.width + x) * 3];
  return {p[0], p[1], p[2]};
}

Frame Pattern(int w, int h) {
  Frame f;
  f.width = w;
  f.height = h;
  f.rgb.resize(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < f.rgb.size(); ++i) f.rgb[i] = static_cast<uint8_t>(i * 37 % 251);
  return f;
}

TEST(ScaleToAspectTest, SizesAndUniformColourIsKeptExactly) {
  const int sizes[][4] = {{320, 200, 640, 480},  {320, 200, 1280, 960}, {720, 400, 640, 480},
                          {720, 400, 1440, 1080}, {720, 400, 320, 240},  {320, 200, 320, 240}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << " -> " << s[2] << "x" << s[3]);
    Frame in = Pattern(s[0], s[1]), out;
    for (size_t i = 0; i < in.rgb.size(); i += 3) {
      in.rgb[i] = 255;
      in.rgb[i + 1] = 1;
      in.rgb[i + 2] = 128;
    }
    ScaleToAspect(in, s[2], s[3], &out);
    ASSERT_EQ(out.width, s[2]);
    ASSERT_EQ(out.height, s[3]);
    ASSERT_EQ(out.rgb.size(), static_cast<size_t>(s[2]) * s[3] * 3);
    for (int y = 0; y < out.height; y += 7) {
      for (int x = 0; x < out.width; x += 5) ASSERT_EQ(At(out, x, y), (Rgb{255, 1, 128}));
    }
  }
}

// A screenshot's default scale: the smallest N x 320 by N x 240 whose
// every axis repeats each pixel a whole number of times or at least twice.
TEST(SharpShotScaleTest, TheSmallestFourThreeSizeWithEveryPixelSharp) {
  const struct {
    int width, height, scale;
  } cases[] = {
      {320, 200, 2},  // 640 x 480: 2 across, 2.4 down
      {320, 240, 1},  // whole at 1
      {720, 400, 5},  // 1600 x 1200: 720 x 400's text screen, 2.2 across
      {640, 480, 2},
      {640, 400, 4},  // 1280 x 960: 1.5 and 1.25 at 2 and 3 are neither
      {4000, 3000, kMostShotScale},
  };
  for (const auto& c : cases) EXPECT_EQ(SharpShotScale(c.width, c.height), c.scale) << c.width << " x " << c.height;
}

TEST(ScaleToAspectTest, WholeMultiplesRepeatPixels) {
  const Frame in = Pattern(320, 200);
  Frame out;
  ScaleToAspect(in, 960, 600, &out);
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 960; ++x) ASSERT_EQ(At(out, x, y), At(in, x / 3, y / 3)) << x << "," << y;
  }
}

TEST(ScaleToAspectTest, ThinLinesKeepTheirWeightWhereverTheyFall) {
  // A one-pixel white line on black, at each of several positions, scaled
  // 320x200 -> 640x480 (2.4x down the frame) and 720x400 -> 640x480 (0.889x
  // across it): the light across the output is the line's share of the
  // frame, so no line is dropped or doubled.
  struct Case {
    int w, h, outW, outH;
    bool horizontal;
  } cases[] = {{320, 200, 640, 480, true}, {720, 400, 640, 480, false}};
  for (const Case& c : cases) {
    for (int pos = 0; pos < 12; ++pos) {
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " line at " << pos);
      Frame in;
      in.width = c.w;
      in.height = c.h;
      in.rgb.assign(static_cast<size_t>(c.w) * c.h * 3, 0);
      for (int i = 0; i < (c.horizontal ? c.w : c.h); ++i) {
        const int x = c.horizontal ? i : pos, y = c.horizontal ? pos : i;
        in.rgb[(static_cast<size_t>(y) * c.w + x) * 3] = 255;
      }
      Frame out;
      ScaleToAspect(in, c.outW, c.outH, &out);
      const double expected = 255.0 * (c.horizontal ? double(c.outH) / c.h : double(c.outW) / c.w);
      int sum = 0, peak = 0, lit = 0;
      for (int i = 0; i < (c.horizontal ? c.outH : c.outW); ++i) {
        const int v = c.horizontal ? At(out, 100, i)[0] : At(out, i, 100)[0];
        sum += v;
        peak = std::max(peak, v);
        lit += v != 0;
      }
      EXPECT_NEAR(sum, expected, 2.0);
      // Sharp, not smeared: the line lights only the outputs it overlaps, and
      // when enlarged at least one of them fully.
      EXPECT_LE(lit, static_cast<int>(std::ceil(expected / 255.0)) + 1);
      if (expected > 255.0) {
        EXPECT_EQ(peak, 255);
      }
    }
  }
}

TEST(ScaleToAspectTest, MayScaleInPlace) {
  const Frame in = Pattern(320, 200);
  Frame expected, inPlace = in;
  ScaleToAspect(in, 640, 480, &expected);
  ScaleToAspect(inPlace, 640, 480, &inPlace);
  EXPECT_EQ(inPlace.width, 640);
  EXPECT_EQ(inPlace.height, 480);
  EXPECT_EQ(inPlace.rgb, expected.rgb);
}


// The window redraws only what changed: a part drawn alone must be exactly
// that part of the whole, and OutputOf must name every output pixel a
// changed source pixel touches.
TEST(AspectScalerTest, PartsDrawnAloneMatchTheWholeAndOutputOfCoversEveryChange) {
  const int sizes[][4] = {{320, 200, 960, 720}, {320, 200, 1000, 750}, {720, 400, 640, 480}, {320, 200, 320, 240}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << " -> " << s[2] << "x" << s[3]);
    const AspectScaler scaler(s[0], s[1], s[2], s[3]);
    const size_t pitch = static_cast<size_t>(s[2]) + 7;
    Frame a = Pattern(s[0], s[1]);
    std::vector<uint32_t> whole(pitch * s[3], 0xDEAD), part(pitch * s[3], 0xDEAD);
    scaler.Draw(a, {0, 0, s[2], s[3]}, whole.data(), pitch);
    for (size_t y = 0; y < static_cast<size_t>(s[3]); ++y) {
      ASSERT_EQ(whole[y * pitch + s[2]], 0xDEADu) << "drew past the row";
    }
    // Change a block of source pixels, then draw only what OutputOf names.
    const Rect changed{s[0] / 3, s[1] - 9, s[0] / 3 + 17, s[1] - 2};
    Frame b = a;
    for (int y = changed.y0; y < changed.y1; ++y) {
      for (int x = changed.x0; x < changed.x1; ++x) b.rgb[(static_cast<size_t>(y) * s[0] + x) * 3 + 1] ^= 0x55;
    }
    std::vector<uint32_t> expected(pitch * s[3], 0);
    scaler.Draw(b, {0, 0, s[2], s[3]}, expected.data(), pitch);
    const Rect reach = scaler.OutputOf(changed);
    ASSERT_FALSE(reach.empty());
    part = whole;
    scaler.Draw(b, reach, part.data(), pitch);
    for (int y = 0; y < s[3]; ++y) {
      for (int x = 0; x < s[2]; ++x) {
        ASSERT_EQ(part[y * pitch + x], expected[y * pitch + x]) << x << "," << y;
      }
    }
    // Nothing far outside the change is named.
    const Rect tight = scaler.OutputOf({changed.x0, changed.y0, changed.x0 + 1, changed.y0 + 1});
    EXPECT_LE(tight.x1 - tight.x0, s[2] / s[0] + 2);
    EXPECT_LE(tight.y1 - tight.y0, s[3] / s[1] + 2);
  }
}

TEST(AspectScalerTest, AreasOffTheOutputAndMismatchedPicturesDrawNothing) {
  const AspectScaler scaler(320, 200, 640, 480);
  std::vector<uint32_t> out(640 * 480, 7);
  scaler.Draw(Pattern(320, 200), {600, 470, 9000, 9000}, out.data(), 640);  // clipped to the output
  EXPECT_NE(out[479 * 640 + 639], 7u);
  std::fill(out.begin(), out.end(), 7);
  scaler.Draw(Pattern(720, 400), {0, 0, 640, 480}, out.data(), 640);
  scaler.Draw(Pattern(320, 200), {-5, -5, 0, 0}, out.data(), 640);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t p) { return p == 7; }));
  EXPECT_TRUE(scaler.OutputOf({10, 10, 10, 20}).empty());
  EXPECT_TRUE(scaler.OutputOf({400, 0, 500, 20}).empty());
}

}  // namespace
}  // namespace hosts
