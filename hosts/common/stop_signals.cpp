/*
 * Turns a recorded stop signal into a termination request by polling.
 */
#include "hosts/common/stop_signals.h"

#include "support/stop.h"

namespace hosts {

void InstallStopSignals() { support::InstallStopHandlers(true); }

int StopSignal() { return support::StopSignal(); }

void SignalInput::GiveInput(pc::Machine& machine, pc::Ticks) {
  // The signal stays recorded, so each later call asks again.
  if (StopSignal()) machine.RequestTermination();
}

}  // namespace hosts
