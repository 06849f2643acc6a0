/*
 * One constant table ties the name of each key position to its code, and three small functions
 * read it without changing anything. Two of them search it from the top, once by name and once by
 * code, while the third hands out the whole table. KeyFromName walks that table itself, since it
 * compares names in lower case.
 */
#include "hosts/common/key_positions.h"

#include <algorithm>
#include <iterator>

namespace hosts {
namespace {

// Tells apart keys that share a low code: "Enter" is 0x1C and "NumpadEnter" is E | 0x1C, so
// dropping the mark would merge the two.
constexpr pc::KeyCode E = pc::kExtendedKey;

// Names must stay different even when case is ignored, because KeyFromName lowers both sides and
// takes the first match.
constexpr KeyPosition kKeys[] = {
    {"Escape", 0x01},       {"Digit1", 0x02},        {"Digit2", 0x03},        {"Digit3", 0x04},
    {"Digit4", 0x05},       {"Digit5", 0x06},        {"Digit6", 0x07},        {"Digit7", 0x08},
    {"Digit8", 0x09},       {"Digit9", 0x0A},        {"Digit0", 0x0B},        {"Minus", 0x0C},
    {"Equal", 0x0D},        {"Backspace", 0x0E},     {"Tab", 0x0F},           {"KeyQ", 0x10},
    {"KeyW", 0x11},         {"KeyE", 0x12},          {"KeyR", 0x13},          {"KeyT", 0x14},
    {"KeyY", 0x15},         {"KeyU", 0x16},          {"KeyI", 0x17},          {"KeyO", 0x18},
    {"KeyP", 0x19},         {"BracketLeft", 0x1A},   {"BracketRight", 0x1B},  {"Enter", 0x1C},
    {"ControlLeft", 0x1D},  {"KeyA", 0x1E},          {"KeyS", 0x1F},          {"KeyD", 0x20},
    {"KeyF", 0x21},         {"KeyG", 0x22},          {"KeyH", 0x23},          {"KeyJ", 0x24},
    {"KeyK", 0x25},         {"KeyL", 0x26},          {"Semicolon", 0x27},     {"Quote", 0x28},
    {"Backquote", 0x29},    {"ShiftLeft", 0x2A},     {"Backslash", 0x2B},     {"KeyZ", 0x2C},
    {"KeyX", 0x2D},         {"KeyC", 0x2E},          {"KeyV", 0x2F},          {"KeyB", 0x30},
    {"KeyN", 0x31},         {"KeyM", 0x32},          {"Comma", 0x33},         {"Period", 0x34},
    {"Slash", 0x35},        {"ShiftRight", 0x36},    {"NumpadMultiply", 0x37}, {"AltLeft", 0x38},
    {"Space", 0x39},        {"CapsLock", 0x3A},      {"F1", 0x3B},            {"F2", 0x3C},
    {"F3", 0x3D},           {"F4", 0x3E},            {"F5", 0x3F},            {"F6", 0x40},
    {"F7", 0x41},           {"F8", 0x42},            {"F9", 0x43},            {"F10", 0x44},
    {"NumLock", 0x45},      {"ScrollLock", 0x46},    {"Numpad7", 0x47},       {"Numpad8", 0x48},
    {"Numpad9", 0x49},      {"NumpadSubtract", 0x4A}, {"Numpad4", 0x4B},      {"Numpad5", 0x4C},
    {"Numpad6", 0x4D},      {"NumpadAdd", 0x4E},     {"Numpad1", 0x4F},       {"Numpad2", 0x50},
    {"Numpad3", 0x51},      {"Numpad0", 0x52},       {"NumpadDecimal", 0x53}, {"IntlBackslash", 0x56},
    {"F11", 0x57},          {"F12", 0x58},           {"NumpadEnter", E | 0x1C}, {"ControlRight", E | 0x1D},
    {"NumpadDivide", E | 0x35}, {"AltRight", E | 0x38}, {"Home", E | 0x47},   {"ArrowUp", E | 0x48},
    {"PageUp", E | 0x49},   {"ArrowLeft", E | 0x4B}, {"ArrowRight", E | 0x4D}, {"End", E | 0x4F},
    {"ArrowDown", E | 0x50}, {"PageDown", E | 0x51}, {"Insert", E | 0x52},    {"Delete", E | 0x53},
    {"MetaLeft", E | 0x5B}, {"MetaRight", E | 0x5C}, {"ContextMenu", E | 0x5D},
};

}  // namespace

// The span points at the constant table, which lives as long as the program, so callers may keep
// it.
std::span<const KeyPosition> KeyPositions() { return kKeys; }

// Case counts here: "KeyA" gives 0x1E, while "keya" gives none.
std::optional<pc::KeyCode> KeyAtPosition(std::string_view name) {
  auto at = std::find_if(std::begin(kKeys), std::end(kKeys), [name](const KeyPosition& k) { return k.name == name; });
  // The end is no element, so this test must come before the key is read.
  if (at == std::end(kKeys)) return std::nullopt;
  return at->key;
}

// The whole code is compared, extended mark included: 0x37 is found, but E | 0x37 is not.
bool IsKeyboardKey(pc::KeyCode key) {
  return std::any_of(std::begin(kKeys), std::end(kKeys), [key](const KeyPosition& k) { return k.key == key; });
}

}  // namespace hosts
