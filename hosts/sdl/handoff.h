// What passes between the window's thread and the machine's thread without
// a lock: a ring of slots with one writer and one reader, and a wake-up the
// one can give the other's sleep. Neither side ever waits for the other.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace hosts {

// N slots of T, filled in place by one thread and read in place by another.
// The slots keep their memory from use to use: a slot's vectors are filled
// again without allocating.
template <typename T, size_t N>
class HandoffRing {
  static_assert((N & (N - 1)) == 0, "N is a power of two");

 public:
  // The writer: the slot to fill next, null when the reader is N behind.
  T* WriteSlot() {
    size_t head = head_.load(std::memory_order_relaxed);
    return head - tail_.load(std::memory_order_acquire) < N ? &slots_[head & (N - 1)] : nullptr;
  }
  // The writer: the slot from WriteSlot is ready for the reader.
  void Publish() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  // The reader: the i-th oldest slot ready, null when there are not that many.
  T* ReadSlot(size_t i = 0) {
    size_t tail = tail_.load(std::memory_order_relaxed);
    return head_.load(std::memory_order_acquire) - tail > i ? &slots_[(tail + i) & (N - 1)] : nullptr;
  }
  // The reader: gives the n oldest slots back to the writer.
  void Release(size_t n = 1) { tail_.store(tail_.load(std::memory_order_relaxed) + n, std::memory_order_release); }

 private:
  std::array<T, N> slots_{};
  alignas(64) std::atomic<size_t> head_{0};
  alignas(64) std::atomic<size_t> tail_{0};
};

// A sleep that another thread can cut short (an eventfd: a write on one
// side, a poll on the other, no lock between them).
class Wakeup {
 public:
  Wakeup() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~Wakeup() {
    if (fd_ >= 0) close(fd_);
  }
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  void Wake() {
    uint64_t one = 1;
    if (fd_ >= 0) (void)!write(fd_, &one, sizeof one);
  }
  // Sleeps up to `time` or until woken, or until `other` (a second file
  // to watch, such as the display server's connection; -1 for none) can be
  // read. True when `other` can be read.
  bool Sleep(std::chrono::nanoseconds time, int other = -1) {
    if (time.count() < 0) time = std::chrono::nanoseconds(0);
    timespec wait{static_cast<time_t>(time.count() / 1000000000), static_cast<long>(time.count() % 1000000000)};
    pollfd fds[2] = {{fd_, POLLIN, 0}, {other, POLLIN, 0}};
    int ready = ppoll(fds, other >= 0 ? 2 : 1, &wait, nullptr);
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      uint64_t count;
      (void)!read(fd_, &count, sizeof count);
    }
    return ready > 0 && other >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR));
  }

 private:
  int fd_;
};

}  // namespace hosts
