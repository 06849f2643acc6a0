#include "hosts/common/virtual_pacer.h"

namespace hosts {

bool VirtualPacer::Step(pc::Machine& machine, pc::Ticks now, bool atFrame) {
  if (atFrame) return true;
  feed_.Take(machine, now);
  nextTake_ = now + kTakeTicks;
  // An output that cannot be written ends the run.
  if (std::string failure = feed_.failure(); !failure.empty()) throw pc::MachineStop{failStatus_, failure};
  return true;
}

void StopAt::RunDue(pc::Machine&, pc::Ticks) { throw pc::MachineStop{status_, {}}; }

}  // namespace hosts
