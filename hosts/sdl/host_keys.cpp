/*
 * Sorts each key change of the window into an action for the host, keys for the emulated PC, or
 * nothing. Key holds a modifier's press back as kWaiting, and what follows decides its fate: a
 * match marks it used, an ordinary key sends it first, and its own release may send a whole tap.
 * Match sees a modifier as down in any state but kUp, whether or not the PC was told of it.
 */
#include "hosts/sdl/host_keys.h"

#include "hosts/sdl/sdl_keys.h"

namespace hosts {

namespace {
constexpr int kCtrl = 0, kAlt = 2, kShift = 4;  // the first index of each pair
}  // namespace

int HostKeys::ModifierIndex(SDL_Scancode code) {
  for (int i = 0; i < kModifierCount; ++i) {
    if (kModifiers[i] == code) return i;
  }
  return -1;
}

HostAction HostKeys::Match(SDL_Scancode code) const {
  const bool ctrl = Down(kCtrl), alt = Down(kAlt), shift = Down(kShift);
  switch (code) {
    case SDL_SCANCODE_F11:
      return HostAction::kFullscreen;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      return alt && !ctrl ? HostAction::kFullscreen : HostAction::kNone;
    case SDL_SCANCODE_F5:
      if (!ctrl) return alt ? HostAction::kScreenshot : HostAction::kNone;
      return alt || shift ? HostAction::kRecord : HostAction::kScreenshot;
    case SDL_SCANCODE_F6:
      return ctrl ? HostAction::kRecordSound : HostAction::kNone;
    case SDL_SCANCODE_F7:
      return ctrl ? HostAction::kRecord : HostAction::kNone;
    case SDL_SCANCODE_F9:
      return ctrl ? HostAction::kQuit : HostAction::kNone;
    case SDL_SCANCODE_F10:
      return ctrl ? HostAction::kNoMouse : HostAction::kNone;
    case SDL_SCANCODE_PAUSE:
      return HostAction::kPause;
    case SDL_SCANCODE_P:
      return ctrl && !alt ? HostAction::kPause : HostAction::kNone;
    default:
      return HostAction::kNone;
  }
}

HostAction HostKeys::Key(SDL_Scancode code, bool press, std::vector<PcKey>* out) {
  if (code < 0 || code >= SDL_NUM_SCANCODES) return HostAction::kNone;
  const pc::KeyCode key = KeyFromSdl(code);
  if (int m = ModifierIndex(code); m >= 0) {
    Held& held = modifiers_[m];
    if (press) {
      // A second press without a release keeps the state and the place in the order.
      if (held == Held::kUp) {
        held = Held::kWaiting;
        order_[m] = presses_++;
      }
      return HostAction::kNone;
    }
    if (held == Held::kWaiting) {
      // The partner pair: for right Ctrl, m is 1 and other is kAlt; for Shift there is none.
      const int other = m < kAlt ? kAlt : m < kShift ? kCtrl : -1;
      if (other >= 0 && Down(other)) {
        // Ctrl and Alt together with nothing between: the display server's
        // key, and none of them the PC's.
        for (Held& h : modifiers_) {
          // The partner still held is marked too, so its later release sends nothing.
          if (h == Held::kWaiting) h = Held::kUsed;
        }
      } else if (!paused_) {
        // Let go alone: a key of the PC's like any other.
        out->push_back({key, true});
        out->push_back({key, false});
      }
    } else if (held == Held::kSent) {
      out->push_back({key, false});
    }
    held = Held::kUp;
    return HostAction::kNone;
  }
  if (!press) {
    // Sent even while paused or after the modifiers changed, so no key stays down on the PC.
    if (sent_[code]) out->push_back({key, false});
    sent_[code] = false;
    return HostAction::kNone;
  }
  // Matched before the pause is checked, so window keys work while paused. Modifiers already sent
  // stay kSent, and their releases still reach the PC.
  if (HostAction action = Match(code); action != HostAction::kNone) {
    for (Held& held : modifiers_) {
      if (held == Held::kWaiting) held = Held::kUsed;
    }
    return action;
  }
  if (paused_ || !key) return HostAction::kNone;
  // The modifiers waiting are not part of a window key: they reach the PC
  // first, in the order they went down.
  for (;;) {
    int next = -1;
    for (int m = 0; m < kModifierCount; ++m) {
      // Picks the earliest press left: Shift pressed as 7 goes before Ctrl pressed as 9.
      if (modifiers_[m] == Held::kWaiting && (next < 0 || order_[m] < order_[next])) next = m;
    }
    if (next < 0) break;
    out->push_back({KeyFromSdl(kModifiers[next]), true});
    modifiers_[next] = Held::kSent;
  }
  out->push_back({key, true});
  sent_[code] = true;
  return HostAction::kNone;
}

}  // namespace hosts
