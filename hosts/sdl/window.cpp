#include "hosts/sdl/window.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <thread>

#include "hosts/common/screen_capture.h"
#include "hosts/sdl/sdl_keys.h"

namespace hosts {

namespace {
constexpr int kDefaultScale = 3;
constexpr int kAspectW = 320, kAspectH = 240;
}  // namespace

WindowHooks::~WindowHooks() {
  if (canvas_) SDL_FreeSurface(canvas_);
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
  // On X the window surface is the processor's own memory, shown by the
  // server through shared memory. SDL would otherwise back it with a GPU
  // texture, whose context alone takes longer to make than the intro takes
  // to start. Other drivers (Wayland) have only the texture.
  if (driver == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) {
    *error = SDL_GetError();
    return false;
  }
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  SDL_UpdateWindowSurface(window_);
  return true;
}

void WindowHooks::TakeFrame(pc::Ticks now) {
  ScreenState state;
  CaptureScreen(machine(), frames_++, &state);
  // Only a changed display is drawn again: most frames of the title picture
  // change a strip and four colours, the menu nothing at all.
  const ScreenState& newest = waiting_.empty() ? picture_.shown() : waiting_.back().second;
  if (state != newest) {
    // A frame or two waits for its sound; more only when the device stalls.
    constexpr size_t kMostWaiting = 8;
    if (waiting_.size() == kMostWaiting) waiting_.pop_front();
    waiting_.emplace_back(now, std::move(state));
  }
}

void WindowHooks::ShowDueFrames() {
  pc::Ticks heard = HeardTime();
  bool shown = false;
  while (!waiting_.empty() && waiting_.front().first <= heard) {
    if (heard != pc::kNever) {
      double lag = static_cast<double>(heard - waiting_.front().first) * 1000.0 / pc::kPitClockHz;
      lagSum_ += lag;
      lagMax_ = std::max(lagMax_, lag);
      ++timedFrames_;
    }
    picture_.Show(std::move(waiting_.front().second), &areas_);
    changed_.insert(changed_.end(), areas_.begin(), areas_.end());
    waiting_.pop_front();
    shown = true;
  }
  if (shown || exposed_) Present();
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
  const Frame& frame = picture_.frame();
  if (frame.width == 0) return;
  // The surface is made again after each change of the window's size.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  bool whole = exposed_ || !scaler_ || surface->w != windowW_ || surface->h != windowH_ ||
               frame.width != scaler_->inWidth() || frame.height != scaler_->inHeight();
  if (whole) {
    windowW_ = surface->w;
    windowH_ = surface->h;
    // The largest 4:3 rectangle in the window, centred.
    int w = windowW_, h = windowW_ * 3 / 4;
    if (h > windowH_) {
      h = windowH_;
      w = windowH_ * 4 / 3;
    }
    area_ = SDL_Rect{(windowW_ - w) / 2, (windowH_ - h) / 2, w, h};
    if (!scaler_ || scaler_->inWidth() != frame.width || scaler_->inHeight() != frame.height ||
        scaler_->outWidth() != w || scaler_->outHeight() != h) {
      scaler_ = std::make_unique<AspectScaler>(frame.width, frame.height, w, h);
    }
    // The scaler writes 0x00RRGGBB, the usual format of an X window's
    // surface; any other goes through a surface of that format.
    direct_ = surface->format->format == SDL_PIXELFORMAT_RGB888;
    if (direct_ && canvas_) {
      SDL_FreeSurface(canvas_);
      canvas_ = nullptr;
    }
    if (!direct_ && (!canvas_ || canvas_->w != std::max(w, 1) || canvas_->h != std::max(h, 1))) {
      if (canvas_) SDL_FreeSurface(canvas_);
      canvas_ = SDL_CreateRGBSurfaceWithFormat(0, std::max(w, 1), std::max(h, 1), 32, SDL_PIXELFORMAT_RGB888);
      if (!canvas_) return;
    }
    changed_.assign(1, Rect{0, 0, frame.width, frame.height});
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  }
  update_.clear();
  if (direct_ && SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  SDL_Surface* target = direct_ ? surface : canvas_;
  const size_t pitch = static_cast<size_t>(target->pitch) / 4;
  uint32_t* pixels = static_cast<uint32_t*>(target->pixels);
  if (direct_) pixels += static_cast<size_t>(area_.y) * pitch + static_cast<size_t>(area_.x);
  for (const Rect& c : changed_) {
    Rect out = scaler_->OutputOf(c);
    if (out.empty()) continue;
    scaler_->Draw(frame, out, pixels, pitch);
    SDL_Rect from{out.x0, out.y0, out.x1 - out.x0, out.y1 - out.y0};
    SDL_Rect to{area_.x + out.x0, area_.y + out.y0, from.w, from.h};
    if (!direct_) SDL_BlitSurface(canvas_, &from, surface, &to);
    update_.push_back(to);
  }
  if (direct_ && SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  changed_.clear();
  exposed_ = false;
  if (whole) {
    SDL_UpdateWindowSurface(window_);
  } else if (!update_.empty()) {
    SDL_UpdateWindowSurfaceRects(window_, update_.data(), static_cast<int>(update_.size()));
  }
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
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        exposed_ = true;
      }
      break;
    default:
      break;
  }
}

void WindowHooks::PollInput() {
  // Asking the display server for its events costs more than a pacing step
  // of the machine; every 8 ms keeps keys far quicker than a frame.
  constexpr auto kPumpInterval = std::chrono::milliseconds(8);
  auto now = std::chrono::steady_clock::now();
  if (now - lastPump_ >= kPumpInterval) {
    lastPump_ = now;
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) Handle(e);
  }
}

void WindowHooks::WaitForInput(std::chrono::microseconds time) {
  // A plain sleep: looking at the display server's events costs more than
  // the machine's work in a step, and a key waits at most until the next
  // step (a frame while the music plays, 20 ms at the menu).
  std::this_thread::sleep_for(time);
}

}  // namespace hosts
