/*
 * Runs the text screen and keyboard over standard output and input. Each GiveInput first prints
 * the changed rows, then lets go of keys held long enough, and only then reads new bytes.
 * ReadTyped passes these to Feed, which turns them into keys, and Type presses each key and notes
 * when ReleaseDue is to release it. When input ends, a short grace time passes before the run is
 * asked to stop.
 */
#include "hosts/sdl/terminal.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>

#include "hosts/common/key_names.h"

namespace hosts {

namespace {
constexpr pc::Ticks kHoldTicks = pc::TicksFromMilliseconds(50);
constexpr pc::Ticks kEndGraceTicks = pc::TicksFromMilliseconds(500);
}

// Members are made in the order the struct declares them, so screen exists before keys, feed and
// keys before pacer, and pacer before hooks.
TerminalHost::TerminalHost(SoundDevice& audio) : keys(screen), pacer(feed, &audio, keys), hooks(pacer) {
  feed.AddSink(audio);
  hooks.AddDisplay(screen);
  hooks.AddInput(keys);
  hooks.AddInput(signals);
}

TerminalKeys::TerminalKeys(TerminalScreen& screen) : screen_(screen) {
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // Stays false for a pipe or a file, so the destructor restores only settings that were really
    // changed.
    raw_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
}

TerminalKeys::~TerminalKeys() {
  if (raw_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
}

void TerminalScreen::ShowText(pc::Machine& m) {
  if (m.vga().mode() != pc::kModeText) return;
  const uint8_t* text = m.memory().View(pc::Linear(pc::TextMemory));
  bool printed = false;
  for (int row = 0; row < 25; ++row) {
    std::string line;
    for (int col = 0; col < 80; ++col) {
      // A cell is two bytes with the character first: row 1, column 2 is at (80 + 2) * 2 = 164.
      uint8_t c = text[(row * 80 + col) * 2];
      line.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : ' ');
    }
    // For a row of spaces the search gives npos, and npos + 1 wraps to 0, so the whole line is
    // erased.
    line.erase(line.find_last_not_of(' ') + 1);
    if (line != shown_[row]) {
      shown_[row] = line;
      if (!line.empty()) {
        std::printf("%s\n", line.c_str());
        printed = true;
      }
    }
  }
  if (printed) std::fflush(stdout);
}

void TerminalKeys::Type(pc::Machine& machine, pc::KeyCode key, bool shift) {
  pc::Keyboard& kb = machine.keyboard();
  pc::Ticks up = machine.now() + kHoldTicks;
  if (shift) {
    kb.Press(pc::keys::kLeftShift);
    releases_.push_back({up, pc::keys::kLeftShift});
  }
  kb.Press(key);
  // The key goes in front and its shift at the back, so when both fall due together ReleaseDue
  // lets go of the key first.
  releases_.insert(releases_.begin(), {up, key});
}

void TerminalKeys::Feed(pc::Machine& machine, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = bytes[i];
    // escape_ outlives the call, so a sequence split between two reads is still put together.
    if (!escape_.empty()) {
      escape_.push_back(c);
      // ESC [ D cursor left, ESC [ C right, ESC [ A up, ESC [ B down, ESC O P F1.
      if (escape_.size() == 3) {
        pc::KeyCode key = 0;
        if (escape_[1] == '[' && c == 'D') key = pc::keys::kLeft;
        if (escape_[1] == '[' && c == 'C') key = pc::keys::kRight;
        if (escape_[1] == '[' && c == 'A') key = pc::keys::kUp;
        if (escape_[1] == '[' && c == 'B') key = pc::keys::kDown;
        if (escape_[1] == 'O' && c == 'P') key = pc::keys::kF1;
        if (key) Type(machine, key, false);
        escape_.clear();
      } else if (escape_.size() == 2 && c != '[' && c != 'O') {
        Type(machine, pc::keys::kEscape, false);
        escape_.clear();
      }
      continue;
    }
    if (c == 0x1B) {
      escape_.push_back(c);
    } else if (c == '\n' || c == '\r') {
      Type(machine, pc::keys::kEnter, false);
    } else if (c == 0x7F || c == 0x08) {
      Type(machine, pc::keys::kBackspace, false);
    } else if (auto stroke = KeyForCharacter(static_cast<char>(c))) {
      Type(machine, stroke->key, stroke->shift);
    }
  }
}

void TerminalKeys::ReleaseDue(pc::Machine& machine) {
  for (size_t i = 0; i < releases_.size();) {
    if (releases_[i].at <= machine.now()) {
      machine.keyboard().Release(releases_[i].key);
      // Erasing moves the next entry to index i, so i stays where it is.
      releases_.erase(releases_.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

void TerminalKeys::GiveInput(pc::Machine& machine, pc::Ticks) {
  screen_.ShowText(machine);  // what the screen shows now, before the keys typed at it
  ReleaseDue(machine);
  if (inputEnded_) {
    // No more keys will come. Give the keys already typed a moment to be
    // read, then end the run as a closed window would.
    if (machine.now() >= inputEndedAt_ + kEndGraceTicks) machine.RequestTermination();
    return;
  }
  pollfd p{STDIN_FILENO, POLLIN, 0};
  while (poll(&p, 1, 0) > 0 && ReadTyped(machine)) {
  }
}

bool TerminalKeys::ReadTyped(pc::Machine& machine) {
  uint8_t buffer[64];
  ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n <= 0) {
    // This runs only after poll reported something, so 0 bytes means the end of input. A read
    // error on a raw terminal does not end it; the next GiveInput tries again.
    if (!raw_ || n == 0) {
      inputEnded_ = true;
      inputEndedAt_ = machine.now();
      if (!escape_.empty()) {
        Type(machine, pc::keys::kEscape, false);
        escape_.clear();
      }
    }
    return false;
  }
  Feed(machine, buffer, static_cast<size_t>(n));
  if (!escape_.empty() && escape_.size() == 1) {
    // A lone Esc: wait a moment for the rest of a sequence.
    pollfd q{STDIN_FILENO, POLLIN, 0};
    if (poll(&q, 1, 20) <= 0) {
      Type(machine, pc::keys::kEscape, false);
      escape_.clear();
    }
  }
  return true;
}

void TerminalKeys::WaitForInput(std::chrono::microseconds time) {
  timespec wait{static_cast<time_t>(time.count() / 1000000), static_cast<long>(time.count() % 1000000) * 1000};
  // Input that has ended can keep counting as ready, and watching it would cut each wait short, so
  // only the time is waited for.
  if (inputEnded_) {
    ppoll(nullptr, 0, &wait, nullptr);
    return;
  }
  pollfd p{STDIN_FILENO, POLLIN, 0};
  ppoll(&p, 1, &wait, nullptr);
}

}  // namespace hosts
