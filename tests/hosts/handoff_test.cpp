// The ring between the machine's thread and the window's: every slot the
// writer publishes reaches the reader whole and in order, the writer never
// overtakes the reader, and a wake-up cuts a sleep short. Run under
// ThreadSanitizer in CI.
#include "hosts/sdl/handoff.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Slot {
  uint64_t serial = 0;
  std::vector<uint64_t> payload;  // filled again in place, as the frames are
};

TEST(Handoff, EverySlotArrivesWholeAndInOrderFromAnotherThread) {
  constexpr uint64_t kSlots = 20000;
  hosts::HandoffRing<Slot, 8> ring;
  std::thread writer([&ring] {
    for (uint64_t n = 1; n <= kSlots;) {
      Slot* slot = ring.WriteSlot();
      if (!slot) {
        std::this_thread::yield();  // the reader is 8 behind
        continue;
      }
      slot->serial = n;
      slot->payload.assign(64, n);
      ring.Publish();
      ++n;
    }
  });
  uint64_t expected = 1;
  while (expected <= kSlots) {
    Slot* slot = ring.ReadSlot();
    if (!slot) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(slot->serial, expected);
    ASSERT_EQ(slot->payload, std::vector<uint64_t>(64, expected));
    ring.Release();
    ++expected;
  }
  writer.join();
  EXPECT_EQ(ring.ReadSlot(), nullptr);
}

TEST(Handoff, TheWriterStopsAtAFullRingAndTheReaderSeesTheOldestFirst) {
  hosts::HandoffRing<Slot, 4> ring;
  for (uint64_t n = 1; n <= 4; ++n) {
    Slot* slot = ring.WriteSlot();
    ASSERT_NE(slot, nullptr);
    slot->serial = n;
    ring.Publish();
  }
  EXPECT_EQ(ring.WriteSlot(), nullptr);
  EXPECT_EQ(ring.ReadSlot(0)->serial, 1u);
  EXPECT_EQ(ring.ReadSlot(3)->serial, 4u);
  EXPECT_EQ(ring.ReadSlot(4), nullptr);
  ring.Release(2);
  EXPECT_EQ(ring.ReadSlot()->serial, 3u);
  EXPECT_NE(ring.WriteSlot(), nullptr);
}

// A sleep of an hour that a wake-up from another thread ends: the test
// ends only if it does. A wake-up that comes before the sleep is kept for it.
TEST(Handoff, AWakeupCutsASleepShort) {
  hosts::Wakeup wakeup;
  wakeup.Wake();
  wakeup.Sleep(std::chrono::hours(1));
  std::thread waker([&wakeup] { wakeup.Wake(); });
  wakeup.Sleep(std::chrono::hours(1));
  waker.join();
}

}  // namespace
