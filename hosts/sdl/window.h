// The intro in an SDL window: the emulated display (text mode or mode 0x13)
// at 4:3, scaled sharply to any window size, and the keyboard. Frames are
// drawn by the processor into the window's own surface, and only the
// pixels that changed: the title picture's scroller strip and lamps are a
// small part of it, and no graphics driver has to start up or run.
#pragma once

#include <SDL.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "hosts/common/scaler.h"
#include "hosts/common/screen_picture.h"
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

  void TakeFrame(pc::Ticks now) override;
  // How far the sound heard was past each frame when it was shown, in ms.
  std::string SyncReport() const;

 protected:
  void PollInput() override;
  void WaitForInput(std::chrono::microseconds time) override;

 private:
  void Handle(const SDL_Event& e);
  // Scales the areas of the picture that changed (all of it after the
  // window was resized or uncovered) into the window and shows them.
  void Present();
  // Shows the newest frame whose time the sound heard has reached, so that
  // picture and sound leave the machine together.
  void ShowDueFrames() override;
  pc::Ticks NextFrameTime() const override { return waiting_.empty() ? pc::kNever : waiting_.front().first; }

  SDL_Window* window_ = nullptr;
  std::unique_ptr<AspectScaler> scaler_;  // from the picture's size to the 4:3 area
  bool direct_ = false;                    // the scaler draws into the window's surface
  SDL_Surface* canvas_ = nullptr;          // else into this: the 4:3 area, 0x00RRGGBB
  SDL_Rect area_{};                        // where it sits in the window
  int windowW_ = 0, windowH_ = 0;
  ScreenPicture picture_;          // what the window shows
  std::vector<Rect> areas_, changed_;  // of the picture, not yet in the window
  std::vector<SDL_Rect> update_;
  bool exposed_ = true;            // the window's contents need drawing again
  std::deque<std::pair<pc::Ticks, ScreenState>> waiting_;  // made, not yet due
  uint64_t frames_ = 0;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point lastPump_;  // when the display server's events were last taken
  double firstShownMs_ = -1;  // when the first picture (the menu) was on the screen
  uint64_t timedFrames_ = 0;
  double lagSum_ = 0, lagMax_ = 0;
};

}  // namespace hosts
