#include "hosts/sdl/window.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "hosts/sdl/sdl_keys.h"

namespace hosts {

namespace {
constexpr int kDefaultScale = 3;
constexpr int kAspectW = 320, kAspectH = 240;
// The VGA blinks its cursor every 8 frames and blinking text every 16.
constexpr uint64_t kCursorBlinkFrames = 8;
constexpr uint64_t kBlinkFrames = 16;

// Draws the hardware cursor at the BIOS's cursor position.
void DrawCursor(pc::Machine& m, const uint8_t* text, const std::array<uint8_t, 768>& dac, Frame* frame) {
  const pc::Memory& mem = m.memory();
  int col = mem.Read8(pc::kBiosDataArea + pc::kBdaCursor);
  int row = mem.Read8(pc::kBiosDataArea + pc::kBdaCursor + 1);
  DrawTextCursor(text, dac.data(), col, row, frame);
}
}  // namespace

WindowHooks::~WindowHooks() {
  if (sharp_) SDL_DestroyTexture(sharp_);
  if (source_) SDL_DestroyTexture(source_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (window_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool WindowHooks::Open(std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    *error = SDL_GetError();
    return false;
  }
  // Without X or Wayland SDL falls back to drivers that show nothing; those
  // count as no display unless asked for by name.
  std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked)) {
    *error = "no display found (no X or Wayland session)";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  window_ = SDL_CreateWindow("ANOTHER INTRO BY ZORVELINE", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             kAspectW * kDefaultScale, kAspectH * kDefaultScale,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) {
    *error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kAspectW, kAspectH);
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
  if (!renderer_) {
    *error = SDL_GetError();
    return false;
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
  return true;
}

void WindowHooks::OnFrame(pc::Ticks now) {
  ++frames_;
  pc::Machine& m = machine();
  const auto& dac = m.vga().dac();
  bool graphics = m.vga().mode() == pc::kModeGraphics;
  bool blinkOn = !graphics && (frames_ / kBlinkFrames) % 2 == 0;  // text mode only
  bool cursorOn = !graphics && (frames_ / kCursorBlinkFrames) % 2 == 0;
  const uint8_t* pixels = m.memory().View(pc::Linear(graphics ? pc::VideoMemory : pc::TextMemory));
  size_t bytes = graphics ? pc::kFrameBufferBytes : pc::kTextBufferBytes;
  // Only a changed display is drawn again: most frames of the title picture
  // change a strip and four colours, the menu nothing at all.
  std::vector<uint8_t>& last = shown_;
  size_t need = 2 + bytes + dac.size() + 2;
  uint16_t cursor = cursorOn ? m.memory().Read16(pc::kBiosDataArea + pc::kBdaCursor) : 0xFFFF;
  bool same = last.size() == need && last[0] == graphics && last[1] == blinkOn &&
              std::memcmp(last.data() + need - 2, &cursor, 2) == 0 &&
              std::memcmp(last.data() + 2, pixels, bytes) == 0 &&
              std::memcmp(last.data() + 2 + bytes, dac.data(), dac.size()) == 0;
  if (!same) {
    last.resize(need);
    last[0] = graphics;
    last[1] = blinkOn;
    std::memcpy(last.data() + 2, pixels, bytes);
    std::memcpy(last.data() + 2 + bytes, dac.data(), dac.size());
    std::memcpy(last.data() + need - 2, &cursor, 2);
    Frame frame;
    if (graphics) {
      RenderGraphics(pixels, dac.data(), &frame);
    } else {
      RenderText(pixels, dac.data(), blinkOn, &frame);
      if (cursorOn) DrawCursor(m, pixels, dac, &frame);
    }
    // A few frames at most wait for their sound (it trails by about 17 ms).
    constexpr size_t kMostWaiting = 8;
    if (waiting_.size() == kMostWaiting) waiting_.pop_front();
    waiting_.emplace_back(now, std::move(frame));
  }
  ShowDueFrame();
}

void WindowHooks::ShowDueFrame() {
  pc::Ticks heard = HeardTime();
  while (!waiting_.empty() && waiting_.front().first <= heard) {
    if (heard != pc::kNever) {
      double lag = static_cast<double>(heard - waiting_.front().first) * 1000.0 / pc::kPitClockHz;
      lagSum_ += lag;
      lagMax_ = std::max(lagMax_, lag);
      ++timedFrames_;
    }
    frame_ = std::move(waiting_.front().second);
    waiting_.pop_front();
    dirty_ = true;
  }
  if (dirty_) Present();
}

std::string WindowHooks::SyncReport() const {
  char text[240];
  std::snprintf(text, sizeof text,
                "the menu on the screen %.0f ms after the start; %llu frames shown; the sound heard was %.1f ms past "
                "the frame on average, %.1f ms at most",
                firstShownMs_, static_cast<unsigned long long>(timedFrames_),
                timedFrames_ ? lagSum_ / static_cast<double>(timedFrames_) : 0.0, lagMax_);
  return text;
}

void WindowHooks::Present() {
  dirty_ = false;
  if (frame_.width == 0) return;
  if (!source_ || sourceW_ != frame_.width || sourceH_ != frame_.height) {
    if (source_) SDL_DestroyTexture(source_);
    source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, frame_.width,
                                frame_.height);
    SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
    sourceW_ = frame_.width;
    sourceH_ = frame_.height;
  }
  SDL_UpdateTexture(source_, nullptr, frame_.rgb.data(), frame_.width * 3);

  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(renderer_, &outW, &outH);
  // The largest 4:3 rectangle in the window, centred.
  int w = outW, h = outW * 3 / 4;
  if (h > outH) {
    h = outH;
    w = outH * 4 / 3;
  }
  SDL_Rect dest{(outW - w) / 2, (outH - h) / 2, w, h};
  // Scale up by whole pixels first, then smooth down to the window, so that
  // every emulated pixel keeps sharp edges at any size.
  int k = std::max(1, std::min((h + sourceH_ - 1) / sourceH_, (w + sourceW_ - 1) / sourceW_));
  int sw = sourceW_ * k, sh = sourceH_ * k;
  if (!sharp_ || sharpW_ != sw || sharpH_ != sh) {
    if (sharp_) SDL_DestroyTexture(sharp_);
    sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, sw, sh);
    if (sharp_) SDL_SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
    sharpW_ = sw;
    sharpH_ = sh;
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  if (sharp_ && SDL_SetRenderTarget(renderer_, sharp_) == 0) {
    SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, sharp_, nullptr, &dest);
  } else {
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, source_, nullptr, &dest);
  }
  SDL_RenderPresent(renderer_);
  if (firstShownMs_ < 0) {
    firstShownMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
  }
}

void WindowHooks::Handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      machine().RequestTermination();
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // The emulated keyboard makes its own typematic repeats.
      if (e.key.repeat) break;
      pc::KeyCode key = KeyFromSdl(e.key.keysym.scancode);
      if (!key) break;
      if (e.type == SDL_KEYDOWN) {
        machine().keyboard().Press(key);
      } else {
        machine().keyboard().Release(key);
      }
      break;
    }
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) dirty_ = true;
      break;
    default:
      break;
  }
}

void WindowHooks::PollInput() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) Handle(e);
  ShowDueFrame();
}

void WindowHooks::WaitForInput(int ms) {
  SDL_Event e;
  if (SDL_WaitEventTimeout(&e, ms)) Handle(e);
}

}  // namespace hosts
