// bare_window: the least a program can do that shows what the intro's
// window shows while the music plays, as the yardstick of the window's
// processor time: a 960 x 720 window drawn by the processor as the intro's
// is, a 960 x 96 strip of it changed and sent to the screen 70 times a
// second, and 48000 Hz mono sound fed to SDL's audio thread in buffers of
// 256 samples. It runs until SIGINT or SIGTERM.
//   bare_window [SECONDS]      (stop after SECONDS; default: run on)
#include <SDL.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/sound/blip.h"
#include "platform/vga.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

constexpr int kWidth = 960, kHeight = 720;
constexpr int kStripTop = 600, kStripHeight = 96;
constexpr double kFrameRate = static_cast<double>(pc::kDotClockHz) / pc::kDotsPerFrame;  // the VGA's 70.086 Hz

// A 440 Hz tone, made in the callback as a device model's sound would be.
void FeedSound(void* phase, Uint8* stream, int bytes) {
  auto* p = static_cast<double*>(phase);
  auto* out = reinterpret_cast<int16_t*>(stream);
  for (int i = 0; i < bytes / 2; ++i) {
    out[i] = static_cast<int16_t>(8000 * std::sin(*p));
    *p += 2 * M_PI * 440 / pc::kSoundRate;
  }
  *p = std::fmod(*p, 2 * M_PI);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 0;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Window* window = SDL_CreateWindow("bare window", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                                        SDL_WINDOW_RESIZABLE);
  SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!surface) {
    std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
    return 1;
  }
  double phase = 0;
  SDL_AudioSpec want{};
  want.freq = pc::kSoundRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 256;
  want.callback = FeedSound;
  want.userdata = &phase;
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (device) SDL_PauseAudioDevice(device, 0);

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto period = std::chrono::duration<double>(1.0 / kFrameRate);
  for (uint32_t frame = 0; !g_stop; ++frame) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) g_stop = 1;
    }
    surface = SDL_GetWindowSurface(window);
    if (surface && surface->h >= kStripTop + kStripHeight && surface->w >= kWidth) {
      // A moving pattern, so that every pixel of the strip changes.
      for (int y = 0; y < kStripHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                                static_cast<size_t>(kStripTop + y) * surface->pitch);
        for (int x = 0; x < kWidth; ++x) row[x] = ((x + frame) & 8) ? 0x00FFFFFFu : 0x00000000u;
      }
      SDL_Rect strip{0, kStripTop, kWidth, kStripHeight};
      SDL_UpdateWindowSurfaceRects(window, &strip, 1);
    }
    auto next = start + std::chrono::duration_cast<Clock::duration>(period * (frame + 1));
    if (seconds > 0 && next - start > std::chrono::duration<double>(seconds)) break;
    std::this_thread::sleep_until(next);
  }
  if (device) SDL_CloseAudioDevice(device);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
