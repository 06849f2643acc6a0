// The stop signals (support/stop.h: SIGINT, SIGTERM, SIGHUP, SIGQUIT)
// turned into a request to end the run, as a key or a closed window asks
// for it: the intro then leaves its module file in its stored form.
#pragma once

#include "hosts/common/host_parts.h"

namespace hosts {

// Installs the handlers; the number of the last signal that came is kept.
// SIGINT, SIGTERM and SIGQUIT are taken even when the process was started
// to ignore them; SIGHUP stays ignored then (nohup).
void InstallStopSignals();
// The stop signal that has come, 0 while none has; from any thread.
int StopSignal();

// Asks the machine to end the run once a stop signal has come.
class SignalInput : public InputSource {
 public:
  void GiveInput(pc::Machine& machine, pc::Ticks now) override;
};

}  // namespace hosts
