// The intro without a display: the text screen is printed to the terminal
// it was started from, line by line as rows change, and keys are read from
// that terminal. There is no graphics mode on such a machine.
#pragma once

#include <termios.h>

#include <array>
#include <string>
#include <vector>

#include "hosts/sdl/realtime.h"

namespace hosts {

class TerminalHooks : public RealtimeHooks {
 public:
  explicit TerminalHooks(pc::Machine** machine);
  ~TerminalHooks() override;

  void TakeFrame(pc::Ticks now) override;
  // Prints the rows of the text screen that changed since the last time.
  void ShowText();

 protected:
  void PollInput() override;
  void WaitForInput(std::chrono::microseconds time) override;

 private:
  void Type(pc::KeyCode key, bool shift);
  void Feed(const uint8_t* bytes, size_t n);

  bool raw_ = false;
  termios saved_{};
  bool inputEnded_ = false;
  pc::Ticks inputEndedAt_ = 0;
  std::array<std::string, 25> shown_;
  std::vector<uint8_t> escape_;  // an escape sequence being read
  struct Up {
    pc::Ticks at;
    pc::KeyCode key;
  };
  std::vector<Up> releases_;
};

}  // namespace hosts
