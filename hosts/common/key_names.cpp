#include "hosts/common/key_names.h"

#include <string>

#include "hosts/common/key_positions.h"
#include "platform/bios.h"

namespace hosts {

std::optional<KeyStroke> KeyForCharacter(char c) {
  // Ask the BIOS's own translation which key gives the character, plain
  // first, then shifted.
  for (int shift = 0; shift < 2; ++shift) {
    uint8_t flags = shift ? 0x02 : 0x00;
    for (uint8_t code = 1; code <= 0x58; ++code) {
      if (code == 0x37 || (code >= 0x47 && code <= 0x53)) continue;  // the keypad: the main keys type these
      if (pc::Bios::Translate(code, false, flags) == static_cast<uint8_t>(c)) return KeyStroke{code, shift == 1};
    }
  }
  return std::nullopt;
}

std::optional<KeyStroke> KeyFromName(std::string_view given) {
  // A single character is the character typed ('A' holds Shift); a name
  // is taken in any case ("Space", "ESC"), and so is any key of the
  // keyboard by its position as a browser names it ("ShiftRight", "f12").
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
  };
  std::string name(given);
  if (name.size() > 1) {
    name = lower(name);
    for (const KeyPosition& k : KeyPositions()) {
      if (lower(std::string(k.name)) == name) return KeyStroke{k.key, false};
    }
  }
  struct Named {
    std::string_view name;
    pc::KeyCode key;
  };
  static const Named kNamed[] = {
      {"space", pc::keys::kSpace}, {"enter", pc::keys::kEnter}, {"esc", pc::keys::kEscape},
      {"f1", pc::keys::kF1},       {"left", pc::keys::kLeft},   {"right", pc::keys::kRight},
      {"up", pc::keys::kUp},       {"down", pc::keys::kDown},   {"tab", pc::keys::kTab},
      {"backspace", pc::keys::kBackspace}, {"shift", pc::keys::kLeftShift}, {"f10", pc::keys::kF10},
  };
  for (const Named& n : kNamed) {
    if (n.name == name) return KeyStroke{n.key, false};
  }
  if (name == "comma") return KeyForCharacter(',');
  if (name == "plus") return KeyForCharacter('+');
  if (name == "minus") return KeyForCharacter('-');
  if (name.size() == 1 && name[0] > ' ' && name[0] < 0x7F) return KeyForCharacter(name[0]);
  return std::nullopt;
}

}  // namespace hosts
