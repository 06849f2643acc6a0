// Every key of the emulated PC's keyboard (the 102-key layout with the
// three Windows keys), by the name its position has in a browser's
// KeyboardEvent.code, with its set-1 code. The window knows the same keys
// by SDL's positions (hosts/sdl/sdl_keys.h); both give a key the same code.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "platform/keyboard.h"

namespace hosts {

struct KeyPosition {
  std::string_view name;  // KeyboardEvent.code: "KeyA", "Digit1", "ShiftLeft", "NumpadEnter"
  pc::KeyCode key;
};

// The whole keyboard, in no particular order.
std::span<const KeyPosition> KeyPositions();
// The key at a position by its name (exact case), none for a position the
// keyboard does not have ("PrintScreen" and "Pause" send sequences of their
// own and are the window's).
std::optional<pc::KeyCode> KeyAtPosition(std::string_view name);
// Whether `key` is a key of the keyboard.
bool IsKeyboardKey(pc::KeyCode key);

}  // namespace hosts
