// The bytes a terminal sends for play's keys, read as they come: in one
// read or split across several (over ssh), a cursor key's sequence is one
// key, and ESC alone is Esc once nothing follows it for a moment.
#include "tools/introtool/play_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using introtool::Key;
using introtool::KeyDecoder;
using Ms = std::chrono::milliseconds;

std::vector<Key> Feed(KeyDecoder& d, const std::string& bytes, KeyDecoder::Clock::time_point at) {
  return d.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), at);
}

TEST(PlayKeys, SequencesInOneReadOrSplitAreOneKeyAndALoneEscStops) {
  const KeyDecoder::Clock::time_point t0{};
  const struct {
    const char* name;
    std::vector<std::string> reads;  // 10 ms apart
    std::vector<Key> keys;           // once the wait after the last read is over
  } cases[] = {
      {"right arrow in one read", {"\x1b[C"}, {Key::kNextPosition}},
      {"left arrow, SS3 form", {"\x1bOD"}, {Key::kPreviousPosition}},
      {"ESC, then [C", {"\x1b", "[C"}, {Key::kNextPosition}},
      {"ESC [, then C", {"\x1b[", "C"}, {Key::kNextPosition}},
      {"ESC [1;5, then C (Ctrl+right)", {"\x1b[1;5", "C"}, {Key::kNextPosition}},
      {"a lone ESC", {"\x1b"}, {Key::kStop}},
      {"up arrow passed over", {"\x1b[A"}, {}},
      {"Alt+n passed over", {"\x1bn"}, {}},
      {"keys around a split arrow", {"1\x1b", "[Dn"}, {Key::kMute1, Key::kPreviousPosition, Key::kNextFile}},
      {"an unfinished sequence never ended", {"\x1b[1;"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder d;
    std::vector<Key> keys;
    auto at = t0;
    for (const std::string& read : c.reads) {
      for (Key k : Feed(d, read, at)) keys.push_back(k);
      at += Ms(10);
    }
    // Nothing is decided before the wait is over.
    ASSERT_TRUE(d.Expire(at).empty());
    if (auto deadline = d.Deadline()) {
      for (Key k : d.Expire(*deadline)) keys.push_back(k);
    }
    EXPECT_FALSE(d.Deadline().has_value());
    EXPECT_EQ(keys, c.keys);
  }
}

// The wait counts from the ESC, not from the last byte of its sequence.
TEST(PlayKeys, TheWaitRunsFromTheEsc) {
  KeyDecoder d;
  const KeyDecoder::Clock::time_point t0{};
  EXPECT_TRUE(Feed(d, "\x1b", t0).empty());
  EXPECT_TRUE(Feed(d, "[", t0 + Ms(30)).empty());
  ASSERT_TRUE(d.Deadline().has_value());
  EXPECT_EQ(*d.Deadline(), t0 + KeyDecoder::kEscapeWait);
  EXPECT_TRUE(d.Expire(t0 + KeyDecoder::kEscapeWait).empty());  // an unfinished sequence: passed over
  EXPECT_EQ(Feed(d, "q", t0 + Ms(100)), std::vector<Key>{Key::kStop});
}

}  // namespace
