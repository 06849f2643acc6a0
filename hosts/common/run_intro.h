// Runs the intro on a machine until it ends, and says how it ended.
#pragma once

#include <string>

#include "platform/machine.h"

namespace hosts {

struct IntroResult {
  int status = 0;        // the process's exit status
  std::string message;   // the host's one-line reason when it stopped the run, else empty
};

// Binds `machine`, starts the program and returns when it ends: through its
// own EndProgram or error stop, a host's MachineStop, or a machine fault.
// One intro at a time runs in a folder: while it runs it holds a lock on the
// folder, and a second one ends at once with kFolderBusyStatus, touching
// nothing, since two would toggle the same module file. A mod larger than
// any module ends it at once too (kModuleTooLargeStatus), untouched.
IntroResult RunIntro(pc::Machine& machine);

// Exit status when another intro is running in the same folder (EX_TEMPFAIL).
constexpr int kFolderBusyStatus = 75;

// Exit status when mod is larger than any module can be (EX_DATAERR): the
// run does not start, and mod is left as it is.
constexpr int kModuleTooLargeStatus = 65;

// After the run: when it ended by the run time's error stop, or quietly
// without ever playing its music, says on standard error (after `program`'s
// name) which file was the cause and what to do about it.
void ExplainEnd(pc::Machine& machine, const IntroResult& result, const char* program);

// Exit status for a fault of the emulated machine.
constexpr int kMachineFaultStatus = 70;

}  // namespace hosts
