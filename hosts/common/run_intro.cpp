#include "hosts/common/run_intro.h"

#include "intro/intro.h"

namespace hosts {

IntroResult RunIntro(pc::Machine& machine) {
  pc::MachineScope scope(machine);
  try {
    intro::StartProgram();
  } catch (const pc::ProgramExit& exit) {
    return IntroResult{exit.status, {}};
  } catch (const pc::MachineStop& stop) {
    return IntroResult{stop.status, stop.reason};
  } catch (const pc::MachineFault& fault) {
    return IntroResult{kMachineFaultStatus, std::string("emulated machine fault: ") + fault.what()};
  }
  return IntroResult{0, {}};  // not reached: the program ends by exit only
}

}  // namespace hosts
