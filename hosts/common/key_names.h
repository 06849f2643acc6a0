// Keys by name, as the hosts' key scripts and terminals give them: one
// printable character, or space, enter, esc, f1, left (and a few more), or
// any key by its position's name (hosts/common/key_positions.h).
#pragma once

#include <optional>
#include <string_view>

#include "platform/keyboard.h"

namespace hosts {

struct KeyStroke {
  pc::KeyCode key = 0;
  bool shift = false;  // the character needs Shift held with the key
};

std::optional<KeyStroke> KeyFromName(std::string_view name);
// The key that types character `c` on the US layout, if any.
std::optional<KeyStroke> KeyForCharacter(char c);

}  // namespace hosts
