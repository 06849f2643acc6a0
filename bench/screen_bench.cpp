// The window's share of a frame of the title picture: the display turned
// into RGB, the changed areas found, and those areas scaled to the window.
#include <benchmark/benchmark.h>

#include <vector>

#include "hosts/common/scaler.h"
#include "hosts/common/screen_picture.h"
#include "hosts/common/screen_image.h"

namespace {

// A picture of many colours, and the same with a scroller strip moved and
// four lamps changed colour, as one frame of the title picture changes.
struct Frames {
  Frames() {
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7 + i / 320) % 200 + 40);
    for (int i = 0; i < 768; ++i) dac[i] = static_cast<uint8_t>(i * 5 % 64);
    hosts::RenderGraphics(pixels.data(), dac.data(), &before);
    std::vector<uint8_t> next = pixels;
    for (int y = 179; y < 186; ++y) {
      for (int x = 10; x < 310; x += 3) next[y * 320 + x] ^= 1;
    }
    for (int lamp = 0; lamp < 4; ++lamp) {
      int x0 = lamp < 2 ? 18 : 280, y0 = lamp % 2 ? 43 : 67;
      for (int y = y0; y < y0 + 22; ++y) {
        for (int x = x0; x < x0 + 26; ++x) next[y * 320 + x] = 12;
      }
    }
    hosts::RenderGraphics(next.data(), dac.data(), &after);
  }
  std::vector<uint8_t> pixels = std::vector<uint8_t>(64000);
  std::vector<uint8_t> dac = std::vector<uint8_t>(768);
  hosts::Frame before, after;
};

void BM_RenderGraphics(benchmark::State& state) {
  Frames f;
  hosts::Frame out;
  for (auto _ : state) {
    hosts::RenderGraphics(f.pixels.data(), f.dac.data(), &out);
    benchmark::DoNotOptimize(out.rgb.data());
  }
}
BENCHMARK(BM_RenderGraphics);

void BM_ChangedAreas(benchmark::State& state) {
  Frames f;
  std::vector<hosts::Rect> areas;
  for (auto _ : state) {
    hosts::ChangedAreas(f.before, f.after, &areas);
    benchmark::DoNotOptimize(areas.data());
  }
  state.counters["areas"] = static_cast<double>(areas.size());
}
BENCHMARK(BM_ChangedAreas);

// Scaling what changed into a 960 x 720 window, per frame; the counter gives
// the cost per output pixel.
void BM_DrawChangedAreas(benchmark::State& state) {
  Frames f;
  std::vector<hosts::Rect> areas;
  hosts::ChangedAreas(f.before, f.after, &areas);
  hosts::AspectScaler scaler(320, 200, 960, 720);
  std::vector<uint32_t> window(960 * 720);
  double pixels = 0;
  for (const auto& a : areas) {
    auto o = scaler.OutputOf(a);
    pixels += (o.x1 - o.x0) * (o.y1 - o.y0);
  }
  for (auto _ : state) {
    for (const auto& a : areas) scaler.Draw(f.after, scaler.OutputOf(a), window.data(), 960);
    benchmark::DoNotOptimize(window.data());
  }
  state.counters["pixels"] = pixels;
  state.counters["per_pixel"] =
      benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DrawChangedAreas);

// A whole window's worth, as after a resize: 960 x 720 and 1440 x 1080.
void BM_DrawWhole(benchmark::State& state) {
  Frames f;
  const int w = static_cast<int>(state.range(0)), h = w * 3 / 4;
  hosts::AspectScaler scaler(320, 200, w, h);
  std::vector<uint32_t> window(static_cast<size_t>(w) * h);
  for (auto _ : state) {
    scaler.Draw(f.after, {0, 0, w, h}, window.data(), static_cast<size_t>(w));
    benchmark::DoNotOptimize(window.data());
  }
}
BENCHMARK(BM_DrawWhole)->Arg(960)->Arg(1440)->Unit(benchmark::kMicrosecond);

}  // namespace
