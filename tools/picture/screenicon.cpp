// screenicon: the desktop's icon from a screen of mode 0x13 that introcap
// dumped (shot-MS.vga, 64000 bytes of the frame buffer, and shot-MS.pal, the
// DAC's 256 six-bit entries): the 320 x 200 picture as a monitor shows it,
// at 4:3, area-averaged to SIZE x SIZE * 3/4, in the middle of a SIZE x SIZE
// square, black above and below.
//   screenicon SHOT.vga SHOT.pal SIZE OUT.png
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/png_io.h"

namespace {

constexpr int kWidth = 320, kHeight = 200;

// How much of source pixel `s` (each 1/scale of a destination pixel wide)
// falls into destination pixel `d`.
double Coverage(int d, int s, double scale) {
  double lo = std::max(static_cast<double>(d), s * scale), hi = std::min(d + 1.0, (s + 1) * scale);
  return hi > lo ? hi - lo : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: screenicon SHOT.vga SHOT.pal SIZE OUT.png\n");
    return 64;
  }
  std::vector<uint8_t> frame, dac;
  std::string error;
  if (!support::ReadWholeFile(argv[1], &frame, &error, kWidth * kHeight) ||
      !support::ReadWholeFile(argv[2], &dac, &error, 768)) {
    std::fprintf(stderr, "screenicon: %s\n", error.c_str());
    return 1;
  }
  const int size = std::atoi(argv[3]);
  if (frame.size() != kWidth * kHeight || dac.size() != 768 || size < 4 || size > 1024 || size % 4 != 0) {
    std::fprintf(stderr, "screenicon: needs a 64000-byte frame, a 768-byte DAC and a SIZE of 4 to 1024, a multiple of 4\n");
    return 1;
  }
  const int height = size * 3 / 4, top = (size - height) / 2;
  const double sx = static_cast<double>(size) / kWidth, sy = static_cast<double>(height) / kHeight;
  support::RgbImage icon{size, size, std::vector<uint8_t>(static_cast<size_t>(size) * size * 3, 0)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < size; ++x) {
      double sum[3] = {0, 0, 0}, weight = 0;
      for (int v = static_cast<int>(y / sy); v < kHeight && v * sy < y + 1; ++v) {
        double wy = Coverage(y, v, sy);
        for (int u = static_cast<int>(x / sx); u < kWidth && u * sx < x + 1; ++u) {
          double w = wy * Coverage(x, u, sx);
          const uint8_t* entry = &dac[frame[v * kWidth + u] * 3];
          // Six bits of the DAC to eight, as the VGA's output spans them.
          for (int c = 0; c < 3; ++c) sum[c] += w * ((entry[c] & 63) * 255.0 / 63.0);
          weight += w;
        }
      }
      uint8_t* out = &icon.rgb[(static_cast<size_t>(top + y) * size + x) * 3];
      for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(sum[c] / weight + 0.5);
    }
  }
  if (!support::WritePngRgb(argv[4], icon, &error)) {
    std::fprintf(stderr, "screenicon: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
