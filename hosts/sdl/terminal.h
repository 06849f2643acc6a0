// The intro without a display: the text screen is printed to the terminal
// it was started from, line by line as rows change, and keys are read from
// that terminal. There is no graphics mode on such a machine.
#pragma once

#include <termios.h>

#include <array>
#include <string>
#include <vector>

#include "hosts/common/host_parts.h"
#include "hosts/common/realtime_pacer.h"
#include "hosts/common/sound_feed.h"
#include "hosts/common/stop_signals.h"

namespace hosts {

// The rows of the text screen, printed as they change.
class TerminalScreen : public DisplaySink {
 public:
  void TakeFrame(pc::Machine& machine, pc::Ticks) override { ShowText(machine); }
  // Prints the rows of the text screen that changed since the last time.
  void ShowText(pc::Machine& machine);

 private:
  std::array<std::string, 25> shown_;
};

// Keys typed at the terminal, each a press and a release 50 ms later.
// Once the terminal's input ends, the run is asked to end.
class TerminalKeys : public InputSource {
 public:
  // What `screen` shows is printed before the keys typed at it are taken.
  explicit TerminalKeys(TerminalScreen& screen);
  ~TerminalKeys() override;
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  void GiveInput(pc::Machine& machine, pc::Ticks now) override;
  // Sleeps until the time is up or a key is typed.
  void WaitForInput(std::chrono::microseconds time) override;

 private:
  void Type(pc::Machine& machine, pc::KeyCode key, bool shift);
  void Feed(pc::Machine& machine, const uint8_t* bytes, size_t n);
  void ReleaseDue(pc::Machine& machine);
  // Reads what was typed; false once the terminal's input has ended.
  bool ReadTyped(pc::Machine& machine);

  TerminalScreen& screen_;
  bool raw_ = false;
  termios saved_{};
  bool inputEnded_ = false;
  pc::Ticks inputEndedAt_ = 0;
  std::vector<uint8_t> escape_;  // an escape sequence being read
  struct Up {
    pc::Ticks at;
    pc::KeyCode key;
  };
  std::vector<Up> releases_;
};

// The terminal's host put together: paced by the sound device `audio`
// (opened or not), the text screen to standard output, keys from standard
// input, stop signals.
struct TerminalHost {
  explicit TerminalHost(SoundDevice& audio);
  SoundFeed feed;
  TerminalScreen screen;
  TerminalKeys keys;
  SignalInput signals;
  RealtimePacer pacer;
  ComposedHooks hooks;
};

}  // namespace hosts
