// The page's keys by position against the window's: the same keyboard,
// every key with the same set-1 code, and nothing else.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "hosts/common/key_positions.h"
#include "hosts/sdl/sdl_keys.h"

namespace hosts {
namespace {

TEST(KeyPositionsTest, ThePageHasTheWindowsKeyboard) {
  std::set<pc::KeyCode> window;
  for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
    // A code of 0 means the scancode has no key on the PC, and the condition skips it. Scancodes
    // that share a code count once in the set.
    if (pc::KeyCode key = KeyFromSdl(static_cast<SDL_Scancode>(s))) window.insert(key);
  }
  std::set<pc::KeyCode> page;
  std::set<std::string> names;
  for (const KeyPosition& k : KeyPositions()) {
    // insert gives false in second for a value already there, which catches a repeat that the
    // comparison of sets at the end would hide.
    EXPECT_TRUE(page.insert(k.key).second) << k.name << " repeats a key";
    EXPECT_TRUE(names.insert(std::string(k.name)).second) << k.name << " twice";
    EXPECT_EQ(KeyAtPosition(k.name), k.key) << k.name;
    EXPECT_TRUE(IsKeyboardKey(k.key)) << k.name;
  }
  // Equal sets fail both ways: on a key the page lacks and on one the window lacks.
  EXPECT_EQ(page, window);
}

TEST(KeyPositionsTest, PositionsNameTheirKeys) {
  const std::map<std::string, pc::KeyCode> cases = {
      {"KeyA", 0x1E},           {"Digit1", pc::keys::k1},       {"ShiftLeft", pc::keys::kLeftShift},
      {"AltLeft", pc::keys::kLeftAlt}, {"AltRight", pc::kExtendedKey | 0x38}, {"F12", pc::keys::kF12},
      {"CapsLock", pc::keys::kCapsLock}, {"Home", pc::kExtendedKey | 0x47}, {"ArrowLeft", pc::keys::kLeft},
      {"Numpad7", 0x47},        {"NumpadEnter", pc::kExtendedKey | 0x1C}, {"Comma", 0x33},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(KeyAtPosition(name), key) << name;
  // Names must match exactly, in case and length: "keya" and "KeyA " with its trailing space give
  // nothing, though "KeyA" is a key.
  for (const char* none : {"", "keya", "PrintScreen", "Pause", "Fn", "KeyA "}) {
    EXPECT_FALSE(KeyAtPosition(none).has_value()) << none;
  }
  EXPECT_FALSE(IsKeyboardKey(0));
  EXPECT_FALSE(IsKeyboardKey(0x80));
  // Left Shift's code 0x2A is no key once it carries the extended mark.
  EXPECT_FALSE(IsKeyboardKey(pc::kExtendedKey | 0x2A));
}

}  // namespace
}  // namespace hosts
