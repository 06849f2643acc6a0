/*
 * Keeps the last signal's number in one global that the working code polls, so that the exception
 * is thrown from ordinary code and not from the handler.
 */
#include "support/stop.h"

#include <signal.h>

#include <csignal>

namespace support {

namespace {

volatile std::sig_atomic_t g_signal = 0;

void OnSignal(int number) { g_signal = number; }

void Handle(int number) {
  struct sigaction old {};
  sigaction(number, nullptr, &old);
  if (old.sa_handler == SIG_IGN) return;
  // The flags stay zero, so without SA_RESTART a blocking call that the signal interrupts can fail
  // with EINTR.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
}

}  // namespace

void InstallStopHandlers() {
  Handle(SIGINT);
  Handle(SIGTERM);
}

int StopSignal() { return g_signal; }

Stopped::Stopped(int number)
    : std::runtime_error(std::string("stopped by ") + (number == SIGINT ? "SIGINT" : number == SIGTERM ? "SIGTERM" : "a signal")),
      signal(number) {}

void ThrowIfStopRequested() {
  if (int s = StopSignal()) throw Stopped(s);
}

}  // namespace support
