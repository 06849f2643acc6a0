// Keys by name and by character, as the key scripts and the terminal host
// give them: the named keys in any case, single characters through the
// BIOS's own translation (Shift where the character needs it, the main
// keys before the keypad), and nothing for what names no key.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hosts/common/key_names.h"
#include "platform/bios.h"

namespace hosts {
namespace {

namespace keys = pc::keys;

struct Named {
  std::string name;
  pc::KeyCode key;
  bool shift;
};

TEST(KeyNamesTest, NamesAndCharactersGiveTheirKeys) {
  const Named cases[] = {
      {"space", keys::kSpace, false},   {"Space", keys::kSpace, false},      {"ESC", keys::kEscape, false},
      {"enter", keys::kEnter, false},   {"tab", keys::kTab, false},          {"backspace", keys::kBackspace, false},
      {"f1", keys::kF1, false},         {"F10", keys::kF10, false},          {"shift", keys::kLeftShift, false},
      {"left", keys::kLeft, false},     {"Right", keys::kRight, false},      {"UP", keys::kUp, false},
      {"down", keys::kDown, false},     {"comma", 0x33, false},              {"minus", 0x0C, false},
      {"plus", 0x0D, true},             {"a", 0x1E, false},                  {"A", 0x1E, true},
      {"1", keys::k1, false},           {"!", keys::k1, true},               {"7", 0x08, false},
      {"*", 0x09, true},                {"-", 0x0C, false},                  {"~", 0x29, true},
      // Every key by its position, as the page names them.
      {"AltLeft", keys::kLeftAlt, false}, {"f12", keys::kF12, false},      {"CapsLock", keys::kCapsLock, false},
      {"escape", keys::kEscape, false},   {"SHIFTRIGHT", keys::kRightShift, false},
      {"Home", pc::kExtendedKey | 0x47, false}, {"Digit1", keys::k1, false}, {"Numpad1", 0x4F, false},
  };
  for (const Named& c : cases) {
    std::optional<KeyStroke> got = KeyFromName(c.name);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(got->key, c.key) << c.name;
    EXPECT_EQ(got->shift, c.shift) << c.name;
  }
}

TEST(KeyNamesTest, WhatNamesNoKeyGivesNothing) {
  for (const std::string name : {"", " ", "\x7F", "f13", "escapes", "spacebar", "ab", "\xC3\xA9", "\t", "PrintScreen", "Pause", "KeyA "}) {
    EXPECT_EQ(KeyFromName(name), std::nullopt) << '"' << name << '"';
  }
  for (char c : {'\x80', '\xFF'}) EXPECT_EQ(KeyForCharacter(c), std::nullopt) << int{c};
}

TEST(KeyNamesTest, EveryPrintableCharacterHasAKeyThatTypesIt) {
  // Through the BIOS, each key found types the character back.
  for (char c = ' '; c < 0x7F; ++c) {
    std::optional<KeyStroke> got = KeyForCharacter(c);
    ASSERT_TRUE(got.has_value()) << c;
    EXPECT_EQ(pc::Bios::Translate(static_cast<uint8_t>(got->key), false, got->shift ? 0x02 : 0x00), c) << c;
  }
}

}  // namespace
}  // namespace hosts
