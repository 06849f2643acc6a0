// The intro in an SDL window: the emulated display (text mode or mode 0x13)
// at 4:3, scaled sharply to any window size, and the keyboard.
#pragma once

#include <SDL.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "hosts/common/screen_image.h"
#include "hosts/sdl/realtime.h"

namespace hosts {

class WindowHooks : public RealtimeHooks {
 public:
  explicit WindowHooks(pc::Machine** machine)
      : RealtimeHooks(machine), started_(std::chrono::steady_clock::now()) {}
  ~WindowHooks() override;
  // Opens the window; false with *error set when there is no display.
  bool Open(std::string* error);

  void OnFrame(pc::Ticks now) override;
  // How far the sound heard was past each frame when it was shown, in ms.
  std::string SyncReport() const;

 protected:
  void PollInput() override;
  void WaitForInput(int ms) override;

 private:
  void Handle(const SDL_Event& e);
  void Present();
  // Shows the newest frame whose time the sound heard has reached, so that
  // picture and sound leave the machine together.
  void ShowDueFrame();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* source_ = nullptr;   // the emulated display, one texel per pixel
  SDL_Texture* sharp_ = nullptr;    // its integer-scaled copy, smoothed to the window
  int sourceW_ = 0, sourceH_ = 0, sharpW_ = 0, sharpH_ = 0;
  Frame frame_;                   // on the screen
  std::deque<std::pair<pc::Ticks, Frame>> waiting_;  // made, not yet due
  std::vector<uint8_t> shown_;      // what the last frame was made from
  bool dirty_ = true;
  uint64_t frames_ = 0;
  std::chrono::steady_clock::time_point started_;
  double firstShownMs_ = -1;  // when the first picture (the menu) was on the screen
  uint64_t timedFrames_ = 0;
  double lagSum_ = 0, lagMax_ = 0;
};

}  // namespace hosts
