// The window's own keys against the keys of the emulated PC: a table of key
// sequences, the window's actions and what the PC's keyboard gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/sdl/host_keys.h"

namespace {

using hosts::HostAction;
using hosts::PcKey;

// Set-1 codes. For Ctrl, Alt and Shift they are those of the left-hand keys, so the rows that
// expect one of them press the left key.
constexpr pc::KeyCode kCtrl = 0x1D, kAlt = 0x38, kShift = 0x2A, kEnter = 0x1C, kA = 0x1E, kP = 0x19, kF5 = 0x3F,
                      kSpace = 0x39;

struct Step {
  SDL_Scancode code;
  bool press;
};
Step Down(SDL_Scancode c) { return {c, true}; }
Step Up(SDL_Scancode c) { return {c, false}; }

// One row of the table. The steps may end with keys still down, and the name is printed when the
// row fails.
struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<HostAction> actions;  // in order, none left out
  std::vector<PcKey> pc;            // what the PC's keyboard gets, in order
};

TEST(HostKeys, WindowKeysNeverReachThePc) {
  const auto C = SDL_SCANCODE_LCTRL, A = SDL_SCANCODE_LALT;
  // The rows pin down that a modifier waits until it is clear whose it is. If a window key
  // follows, the PC gets neither the modifier's press nor its release: Ctrl, F5 gives a screenshot
  // and an empty PC list. If another key follows, the waiting modifiers go first, in the order
  // pressed: Alt, Ctrl, A arrives as just that. Ctrl let go alone arrives late, as a press and a
  // release together, but Ctrl and Alt let go with no other key between give nothing. Once the PC
  // has a modifier's press it must also get the release, even when a window key came in between.
  const std::vector<Case> cases = {
      {"a plain key", {Down(SDL_SCANCODE_A), Up(SDL_SCANCODE_A)}, {}, {{kA, true}, {kA, false}}},
      {"Shift+A: Shift goes before the A", {Down(SDL_SCANCODE_LSHIFT), Down(SDL_SCANCODE_A), Up(SDL_SCANCODE_LSHIFT)},
       {},
       {{kShift, true}, {kA, true}, {kShift, false}}},
      {"F11", {Down(SDL_SCANCODE_F11), Up(SDL_SCANCODE_F11)}, {HostAction::kFullscreen}, {}},
      {"Alt+Enter", {Down(A), Down(SDL_SCANCODE_RETURN), Up(SDL_SCANCODE_RETURN), Up(A)}, {HostAction::kFullscreen}, {}},
      {"Ctrl+F5", {Down(C), Down(SDL_SCANCODE_F5), Up(SDL_SCANCODE_F5), Up(C)}, {HostAction::kScreenshot}, {}},
      {"Ctrl+Alt+F5, Alt first and let go last",
       {Down(A), Down(C), Down(SDL_SCANCODE_F5), Up(SDL_SCANCODE_F5), Up(C), Up(A)},
       {HostAction::kRecord},
       {}},
      {"Ctrl+Shift+F5", {Down(C), Down(SDL_SCANCODE_RSHIFT), Down(SDL_SCANCODE_F5), Up(C), Up(SDL_SCANCODE_RSHIFT)},
       {HostAction::kRecord},
       {}},
      {"Ctrl+F6, DOSBox Staging's sound recording", {Down(C), Down(SDL_SCANCODE_F6), Up(SDL_SCANCODE_F6), Up(C)},
       {HostAction::kRecordSound},
       {}},
      {"Ctrl+F7, DOSBox Staging's video", {Down(SDL_SCANCODE_RCTRL), Down(SDL_SCANCODE_F7), Up(SDL_SCANCODE_RCTRL)},
       {HostAction::kRecord},
       {}},
      {"Ctrl+F9, Staging's way out", {Down(C), Down(SDL_SCANCODE_F9), Up(C)}, {HostAction::kQuit}, {}},
      {"Alt+F5, Staging's shot as rendered", {Down(A), Down(SDL_SCANCODE_F5), Up(A)}, {HostAction::kScreenshot}, {}},
      {"Ctrl+F10, Staging's mouse", {Down(C), Down(SDL_SCANCODE_F10), Up(C)}, {HostAction::kNoMouse}, {}},
      {"Ctrl+Alt with the F5 taken by the display server", {Down(C), Down(A), Up(C), Up(A)}, {}, {}},
      {"Pause", {Down(SDL_SCANCODE_PAUSE), Up(SDL_SCANCODE_PAUSE)}, {HostAction::kPause}, {}},
      {"Ctrl+P", {Down(SDL_SCANCODE_RCTRL), Down(SDL_SCANCODE_P), Up(SDL_SCANCODE_P), Up(SDL_SCANCODE_RCTRL)},
       {HostAction::kPause},
       {}},
      {"two shots with Ctrl held", {Down(C), Down(SDL_SCANCODE_F5), Up(SDL_SCANCODE_F5), Down(SDL_SCANCODE_F5), Up(C)},
       {HostAction::kScreenshot, HostAction::kScreenshot},
       {}},
      {"Ctrl alone reaches the PC when let go", {Down(C), Up(C)}, {}, {{kCtrl, true}, {kCtrl, false}}},
      {"Shift while Ctrl waits, let go alone", {Down(C), Down(SDL_SCANCODE_LSHIFT), Up(SDL_SCANCODE_LSHIFT), Up(C)}, {},
       {{kShift, true}, {kShift, false}, {kCtrl, true}, {kCtrl, false}}},
      {"Ctrl+A: Ctrl goes before the A",
       {Down(C), Down(SDL_SCANCODE_A), Up(SDL_SCANCODE_A), Up(C)},
       {},
       {{kCtrl, true}, {kA, true}, {kA, false}, {kCtrl, false}}},
      {"Alt then Ctrl then A: in the order pressed",
       {Down(A), Down(C), Down(SDL_SCANCODE_A)},
       {},
       {{kAlt, true}, {kCtrl, true}, {kA, true}}},
      {"Ctrl+A then F5: Ctrl is the PC's already, F5 is still the shot",
       {Down(C), Down(SDL_SCANCODE_A), Down(SDL_SCANCODE_F5), Up(SDL_SCANCODE_F5), Up(C)},
       {HostAction::kScreenshot},
       {{kCtrl, true}, {kA, true}, {kCtrl, false}}},
      {"Enter without Alt, P and F5 without Ctrl are the PC's",
       {Down(SDL_SCANCODE_RETURN), Down(SDL_SCANCODE_P), Down(SDL_SCANCODE_F5)},
       {},
       {{kEnter, true}, {kP, true}, {kF5, true}}},
      {"Ctrl+Alt+Enter is the PC's", {Down(C), Down(A), Down(SDL_SCANCODE_RETURN)}, {},
       {{kCtrl, true}, {kAlt, true}, {kEnter, true}}},
  };
  for (const Case& c : cases) {
    // A fresh object for each row, since rows such as "Alt then Ctrl then A" leave keys down that
    // would change the next row.
    hosts::HostKeys keys;
    std::vector<HostAction> actions;
    std::vector<PcKey> pc;
    for (const Step& s : c.steps) {
      // Key reports a window action by its return value and appends what the PC gets to the list,
      // so one step can add several PC keys: the A after a waiting Ctrl adds two.
      HostAction a = keys.Key(s.code, s.press, &pc);
      if (a != HostAction::kNone) actions.push_back(a);
    }
    // Whole lists are compared, so an action repeated on a key's release, or a stray PC key, fails
    // the row as surely as a missing one.
    EXPECT_EQ(actions, c.actions) << c.name;
    EXPECT_EQ(pc, c.pc) << c.name;
  }
}

// While paused the PC takes no new key, but a key it holds is let go.
TEST(HostKeys, PausedDropsPressesAndKeepsReleases) {
  hosts::HostKeys keys;
  std::vector<PcKey> pc;
  keys.Key(SDL_SCANCODE_SPACE, true, &pc);
  keys.Key(SDL_SCANCODE_LCTRL, true, &pc);
  // Space has reached the PC by now, but Ctrl still waits and is used up by this Ctrl+P, so its
  // release further down must not reach the PC either.
  EXPECT_EQ(keys.Key(SDL_SCANCODE_P, true, &pc), HostAction::kPause);
  keys.SetPaused(true);
  keys.Key(SDL_SCANCODE_P, false, &pc);
  keys.Key(SDL_SCANCODE_LCTRL, false, &pc);
  keys.Key(SDL_SCANCODE_A, true, &pc);
  keys.Key(SDL_SCANCODE_SPACE, false, &pc);  // pressed before the pause
  // The press of A was dropped during the pause, so its release is dropped too; the PC would
  // otherwise see a key let go that it never saw pressed.
  keys.Key(SDL_SCANCODE_A, false, &pc);
  keys.Key(SDL_SCANCODE_LALT, true, &pc);
  keys.Key(SDL_SCANCODE_LALT, false, &pc);  // Alt alone while paused: nothing
  // The pause key still gives its action while paused, or it could not end the pause.
  EXPECT_EQ(keys.Key(SDL_SCANCODE_PAUSE, true, &pc), HostAction::kPause);
  keys.SetPaused(false);
  keys.Key(SDL_SCANCODE_A, true, &pc);
  // Only Space's press and late release and the A pressed after the pause remain.
  EXPECT_EQ(pc, (std::vector<PcKey>{{kSpace, true}, {kSpace, false}, {kA, true}}));
}

}  // namespace
