/*
 * The handler only stores the signal's number in g_signal, which is all it needs to do; GiveInput
 * reads it later from ordinary code and requests the end.
 */
#include "hosts/common/stop_signals.h"

#include <csignal>

namespace hosts {

namespace {
volatile std::sig_atomic_t g_signal = 0;
void OnSignal(int number) { g_signal = number; }
}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() { return g_signal; }

void SignalInput::GiveInput(pc::Machine& machine, pc::Ticks) {
  if (g_signal) machine.RequestTermination();
}

}  // namespace hosts
