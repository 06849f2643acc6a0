// The window's share of a frame of the title picture: the display turned
// into RGB, the changes of a frame found and redrawn, and those areas
// scaled to the window.
#include <benchmark/benchmark.h>

#include <vector>

#include "hosts/common/scaler.h"
#include "hosts/common/screen_picture.h"
#include "hosts/common/screen_image.h"
#include "screen/scroller.h"
#include "screen/title_palette.h"

namespace {

// A picture of many colours with four lamps (DAC entries 12 to 15), and the
// next frame: the scroller strip moved and the lamps in new colours.
struct Frames {
  Frames() {
    a.graphics = b.graphics = true;
    a.memory.resize(pc::kFrameBufferBytes);
    for (size_t i = 0; i < a.memory.size(); ++i) a.memory[i] = static_cast<uint8_t>((i * 7 + i / 320) % 200 + 40);
    for (int lamp = 0; lamp < screen::kLamps; ++lamp) {
      int x0 = lamp < 2 ? 18 : 280, y0 = lamp % 2 ? 43 : 67;
      for (int y = y0; y < y0 + 22; ++y) {
        for (int x = x0; x < x0 + 26; ++x) a.memory[screen::ScreenOffset(x, y)] = screen::LampColour(lamp);
      }
    }
    for (int i = 0; i < 768; ++i) a.dac[i] = static_cast<uint8_t>(i * 5 % 64);
    b = a;
    const screen::Rect& strip = screen::kScrollText;
    for (int y = strip.y0; y < strip.y1; ++y) {
      for (int x = strip.x0; x < strip.x1; x += 3) b.memory[screen::ScreenOffset(x, y)] ^= 1;
    }
    for (int k = 0; k < screen::kLamps; ++k) b.dac[screen::LampColour(k) * 3] ^= 0x20;
  }
  hosts::ScreenState a, b;
};

void BM_RenderGraphics(benchmark::State& state) {
  Frames f;
  hosts::Frame out;
  for (auto _ : state) {
    hosts::RenderGraphics(f.a.memory.data(), f.a.dac.data(), &out);
    benchmark::DoNotOptimize(out.rgb.data());
  }
}
BENCHMARK(BM_RenderGraphics);

// A frame of the title picture shown after the one before: its changes
// found from the VGA's memory and DAC, and redrawn in RGB.
void BM_ShowNextFrame(benchmark::State& state) {
  Frames f;
  hosts::ScreenPicture picture;
  std::vector<hosts::Rect> changed;
  picture.Show(f.a, &changed);
  bool flip = false;
  for (auto _ : state) {
    picture.Show(flip ? f.a : f.b, &changed);
    flip = !flip;
    benchmark::DoNotOptimize(changed.data());
  }
  state.counters["areas"] = static_cast<double>(changed.size());
}
BENCHMARK(BM_ShowNextFrame);

// Scaling what changed into a 960 x 720 window, per frame; the counter gives
// the cost per output pixel.
void BM_DrawChangedAreas(benchmark::State& state) {
  Frames f;
  hosts::ScreenPicture picture;
  std::vector<hosts::Rect> areas;
  picture.Show(f.a, &areas);
  picture.Show(f.b, &areas);
  const hosts::Frame& after = picture.frame();
  hosts::AspectScaler scaler(320, 200, 960, 720);
  std::vector<uint32_t> window(960 * 720);
  double pixels = 0;
  for (const auto& a : areas) {
    auto o = scaler.OutputOf(a);
    pixels += (o.x1 - o.x0) * (o.y1 - o.y0);
  }
  for (auto _ : state) {
    for (const auto& a : areas) scaler.Draw(after, scaler.OutputOf(a), window.data(), 960);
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
  hosts::Frame frame;
  hosts::RenderState(f.b, &frame);
  const int w = static_cast<int>(state.range(0)), h = w * 3 / 4;
  hosts::AspectScaler scaler(320, 200, w, h);
  std::vector<uint32_t> window(static_cast<size_t>(w) * h);
  for (auto _ : state) {
    scaler.Draw(frame, {0, 0, w, h}, window.data(), static_cast<size_t>(w));
    benchmark::DoNotOptimize(window.data());
  }
}
BENCHMARK(BM_DrawWhole)->Arg(960)->Arg(1440)->Unit(benchmark::kMicrosecond);

}  // namespace
