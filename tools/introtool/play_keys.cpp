#include "tools/introtool/play_keys.h"

namespace introtool {

std::optional<Key> KeyOf(unsigned char byte) {
  switch (byte) {
    case ' ':
      return Key::kPause;
    case 'q':
    case 'Q':
      return Key::kStop;
    case 'n':
      return Key::kNextFile;
    case 'p':
      return Key::kPreviousFile;
    case 'f':
      return Key::kNextPosition;
    case 'b':
      return Key::kPreviousPosition;
    case 'l':
      return Key::kLoop;
    case '1':
    case '2':
    case '3':
    case '4':
      return static_cast<Key>(static_cast<int>(Key::kMute1) + (byte - '1'));
    case '+':
    case '=':  // + without Shift on most layouts
      return Key::kLouder;
    case '-':
      return Key::kQuieter;
    case 'h':
    case '?':
      return Key::kHelp;
    default:
      return std::nullopt;
  }
}

std::vector<Key> KeyDecoder::Feed(const uint8_t* bytes, size_t count, Clock::time_point now) {
  const bool carried = !pending_.empty();
  std::vector<uint8_t> in = std::move(pending_);
  pending_.clear();
  in.insert(in.end(), bytes, bytes + count);
  // An unfinished sequence from `i` on waits for the next read: from when
  // its ESC came, when it came in an earlier one.
  auto keep = [&](size_t i) {
    pending_.assign(in.begin() + static_cast<std::ptrdiff_t>(i), in.end());
    if (i > 0 || !carried) since_ = now;
  };
  std::vector<Key> keys;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != 0x1B) {
      if (std::optional<Key> key = KeyOf(in[i])) keys.push_back(*key);
      continue;
    }
    // ESC [ or ESC O, parameters, and a final letter: the right and left
    // arrows move in the song, the other cursor and function keys are
    // passed over, as is ESC and another byte (Alt and a key).
    size_t j = i + 1;
    if (j == in.size()) {
      keep(i);
      break;
    }
    if (in[j] == '[' || in[j] == 'O') {
      ++j;
      while (j < in.size() && !(in[j] >= 0x40 && in[j] <= 0x7E)) ++j;
      if (j == in.size()) {
        if (in.size() - i < 16) keep(i);  // longer than any key's: passed over
        break;
      }
      if (in[j] == 'C') keys.push_back(Key::kNextPosition);
      if (in[j] == 'D') keys.push_back(Key::kPreviousPosition);
    }
    i = j;
  }
  return keys;
}

std::optional<KeyDecoder::Clock::time_point> KeyDecoder::Deadline() const {
  if (pending_.empty()) return std::nullopt;
  return since_ + kEscapeWait;
}

std::vector<Key> KeyDecoder::Expire(Clock::time_point now) {
  std::vector<Key> keys;
  if (pending_.empty() || now < since_ + kEscapeWait) return keys;
  if (pending_.size() == 1) keys.push_back(Key::kStop);
  pending_.clear();
  return keys;
}

}  // namespace introtool
