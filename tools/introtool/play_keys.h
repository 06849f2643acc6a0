// The keys `introtool play` takes from a terminal, and the reading of the
// bytes a terminal sends for them: a cursor key is a sequence (ESC [ C),
// which may come in more than one read (over ssh, say), where Esc alone
// is a key of its own. A lone ESC is told from the start of a sequence by
// waiting briefly for what follows, as terminal programs do.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace introtool {

enum class Key {
  kPause,
  kStop,
  kNextFile,
  kPreviousFile,
  kNextPosition,
  kPreviousPosition,
  kLoop,
  kMute1,  // kMute1 + k: channel k + 1
  kMute2,
  kMute3,
  kMute4,
  kLouder,
  kQuieter,
  kHelp,
};

// The key a byte typed stands for, if any.
std::optional<Key> KeyOf(unsigned char byte);

class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  // How long an ESC waits for the rest of a sequence before it counts as
  // Esc: a sequence's bytes come together or within a network's jitter.
  static constexpr std::chrono::milliseconds kEscapeWait{60};

  // The keys in `bytes`, read at `now`; an unfinished sequence at their end
  // is kept for the next read.
  std::vector<Key> Feed(const uint8_t* bytes, size_t count, Clock::time_point now);
  // When an unfinished sequence is to be decided, if one is kept.
  std::optional<Clock::time_point> Deadline() const;
  // At `now`, past the deadline: a lone ESC is Esc (stop); the start of a
  // sequence that never ended is passed over.
  std::vector<Key> Expire(Clock::time_point now);

 private:
  std::vector<uint8_t> pending_;
  Clock::time_point since_{};
};

}  // namespace introtool
