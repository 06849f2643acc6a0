// The keys that belong to the window rather than to the emulated PC, as
// DOSBox Staging's users know them: Alt+Enter and F11 (fullscreen), Ctrl+F5
// (a screenshot), Ctrl+F6 (start or stop recording the sound), Ctrl+F7,
// Ctrl+Alt+F5 and Ctrl+Shift+F5 (start or stop recording a video), Pause
// and Ctrl+P (pause); and Staging's other habits: Ctrl+F9 ends the intro as
// closing the window does, Alt+F5 (Staging's shot as rendered) is the
// screenshot, and Ctrl+F10 (its mouse capture) does nothing here but say
// so, rather than end the intro as any other key does. They
// never reach the PC's keyboard, nor do the Ctrl, Alt and Shift held for
// them: the intro ends at any scan code, so one of those goes to the PC only
// once it is known not to be part of a window key, when another key comes
// or when it is let go alone. Ctrl and Alt held together and let go with no
// other key between reach nothing: the display server took a key from
// between them (X takes Ctrl+Alt+F1 to F12 to switch to a text console).
#pragma once

#include <SDL.h>

#include <array>
#include <vector>

#include "platform/keyboard.h"

namespace hosts {

enum class HostAction { kNone, kFullscreen, kScreenshot, kRecord, kRecordSound, kPause, kQuit, kNoMouse };

// A key going down (press) or up on the emulated keyboard.
struct PcKey {
  pc::KeyCode key;
  bool press;
  bool operator==(const PcKey&) const = default;
};

class HostKeys {
 public:
  // One key of the window going down or up (its repeats left out). Returns
  // the window's action for it, if any, and appends what the emulated
  // keyboard gets to *out.
  HostAction Key(SDL_Scancode code, bool press, std::vector<PcKey>* out);
  // While paused the PC takes no new key: presses are dropped, and only the
  // releases of keys it holds down still go to it.
  void SetPaused(bool paused) { paused_ = paused; }

 private:
  // kUsed: by a window key (or the display server); its release is dropped.
  enum class Held : uint8_t { kUp, kWaiting, kSent, kUsed };
  static constexpr int kModifierCount = 6;
  // 0-1 Ctrl, 2-3 Alt, 4-5 Shift, else -1.
  static int ModifierIndex(SDL_Scancode code);
  bool Down(int first) const { return modifiers_[first] != Held::kUp || modifiers_[first + 1] != Held::kUp; }
  HostAction Match(SDL_Scancode code) const;

  static constexpr SDL_Scancode kModifiers[kModifierCount] = {SDL_SCANCODE_LCTRL,  SDL_SCANCODE_RCTRL,
                                                              SDL_SCANCODE_LALT,   SDL_SCANCODE_RALT,
                                                              SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT};
  std::array<Held, kModifierCount> modifiers_{};
  std::array<int, kModifierCount> order_{};  // when each was pressed, to send waiting ones in that order
  int presses_ = 0;
  // Other keys whose press reached the PC, so that their release does too.
  std::array<bool, SDL_NUM_SCANCODES> sent_{};
  bool paused_ = false;
};

}  // namespace hosts
