// The PC keyboard's set-1 code of an SDL key position (US layout), 0 for a
// key the PC keyboard does not have.
#pragma once

#include <SDL.h>

#include "platform/keyboard.h"

namespace hosts {

// Letters, digits and F1 to F10 are worked out from their place in SDL's numbering, and the switch
// takes the rest one by one. The range tests rely on SDL numbering each of these groups without
// gaps. No key listed here has the code 0, so a caller can take 0 as "no such key".
inline pc::KeyCode KeyFromSdl(SDL_Scancode s) {
  constexpr pc::KeyCode E = pc::kExtendedKey;
  // Indexed alphabetically, while the codes follow the rows of the keyboard: Q is entry 16 and
  // gives 0x10, its right-hand neighbour W is entry 22 and gives 0x11.
  static const pc::KeyCode kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                           0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                           0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return kLetters[s - SDL_SCANCODE_A];
  // SDL puts 0 after 9, as the keyboard does, so 1 gives 0x02 and 0 gives 0x02 + 9 = 0x0B.
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0) return static_cast<pc::KeyCode>(0x02 + (s - SDL_SCANCODE_1));
  // The run ends at F10 with 0x44. F11 and F12 are in the switch because the next codes, 0x45 and
  // 0x46, belong to Num Lock and Scroll Lock.
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) return static_cast<pc::KeyCode>(0x3B + (s - SDL_SCANCODE_F1));
  switch (s) {
    case SDL_SCANCODE_RETURN: return 0x1C;
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_SPACE: return 0x39;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_NONUSHASH: return 0x2B;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_CAPSLOCK: return 0x3A;
    case SDL_SCANCODE_F11: return 0x57;
    case SDL_SCANCODE_F12: return 0x58;
    case SDL_SCANCODE_SCROLLLOCK: return 0x46;
    // The extended flag is all that tells these keys from the keypad: Insert is E | 0x52 and
    // keypad 0 is 0x52. Keypad Enter and Divide differ from the main Enter and slash in the same
    // way.
    case SDL_SCANCODE_INSERT: return E | 0x52;
    case SDL_SCANCODE_HOME: return E | 0x47;
    case SDL_SCANCODE_PAGEUP: return E | 0x49;
    case SDL_SCANCODE_DELETE: return E | 0x53;
    case SDL_SCANCODE_END: return E | 0x4F;
    case SDL_SCANCODE_PAGEDOWN: return E | 0x51;
    case SDL_SCANCODE_RIGHT: return E | 0x4D;
    case SDL_SCANCODE_LEFT: return E | 0x4B;
    case SDL_SCANCODE_DOWN: return E | 0x50;
    case SDL_SCANCODE_UP: return E | 0x48;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 0x45;
    case SDL_SCANCODE_KP_DIVIDE: return E | 0x35;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_KP_MINUS: return 0x4A;
    case SDL_SCANCODE_KP_PLUS: return 0x4E;
    case SDL_SCANCODE_KP_ENTER: return E | 0x1C;
    case SDL_SCANCODE_KP_1: return 0x4F;
    case SDL_SCANCODE_KP_2: return 0x50;
    case SDL_SCANCODE_KP_3: return 0x51;
    case SDL_SCANCODE_KP_4: return 0x4B;
    case SDL_SCANCODE_KP_5: return 0x4C;
    case SDL_SCANCODE_KP_6: return 0x4D;
    case SDL_SCANCODE_KP_7: return 0x47;
    case SDL_SCANCODE_KP_8: return 0x48;
    case SDL_SCANCODE_KP_9: return 0x49;
    case SDL_SCANCODE_KP_0: return 0x52;
    case SDL_SCANCODE_KP_PERIOD: return 0x53;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;
    case SDL_SCANCODE_LCTRL: return 0x1D;
    case SDL_SCANCODE_LSHIFT: return 0x2A;
    case SDL_SCANCODE_LALT: return 0x38;
    case SDL_SCANCODE_RCTRL: return E | 0x1D;
    case SDL_SCANCODE_RSHIFT: return 0x36;
    case SDL_SCANCODE_RALT: return E | 0x38;
    case SDL_SCANCODE_LGUI: return E | 0x5B;
    case SDL_SCANCODE_RGUI: return E | 0x5C;
    case SDL_SCANCODE_APPLICATION: return E | 0x5D;
    default: return 0;
  }
}

}  // namespace hosts
