#include "support/stop.h"

#include <string.h>

#include <atomic>

namespace support {

namespace {

// Written by the handler on whichever thread took the signal and read by
// the others (the emulated PC runs on a thread of its own in the window):
// a lock-free atomic is both safe in a handler and ordered across threads,
// which a volatile sig_atomic_t is not.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop signal is written in a signal handler");

void OnSignal(int number) { g_signal.store(number, std::memory_order_relaxed); }

void Handle(int number, bool evenIfIgnored) {
  struct sigaction old {};
  sigaction(number, nullptr, &old);
  if (old.sa_handler == SIG_IGN && !evenIfIgnored) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
}

}  // namespace

void InstallStopHandlers(bool takeIgnored) {
  for (int number : kStopSignals) Handle(number, takeIgnored && number != SIGHUP);
}

int StopSignal() { return g_signal.load(std::memory_order_relaxed); }

std::string SignalName(int number) {
  const char* name = sigabbrev_np(number);
  return name ? std::string("SIG") + name : "signal " + std::to_string(number);
}

Stopped::Stopped(int number) : std::runtime_error("stopped by " + SignalName(number)), signal(number) {}

void ThrowIfStopRequested() {
  if (int s = StopSignal()) throw Stopped(s);
}

}  // namespace support
