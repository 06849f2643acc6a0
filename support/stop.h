// The signals that ask a program to stop, in one place for every program
// here: SIGINT (Ctrl+C), SIGTERM, SIGHUP (the terminal closed, an ssh
// connection dropped) and SIGQUIT (Ctrl+\). The handler only notes the
// signal, and the work checks for it at points where stopping leaves
// nothing half done (temporary files and work folders are then removed by
// their owners on the way out; the intro's module file is back in its
// stored form).
#pragma once

#include <signal.h>

#include <stdexcept>
#include <string>

namespace support {

inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Installs the handlers (once a process is enough). A signal the process
// was started to ignore stays ignored (nohup's SIGHUP; the SIGINT and
// SIGQUIT of a job a script runs in the background), but with
// `takeIgnored` every one but SIGHUP is taken even then: the intro's hosts
// end at them wherever they were started from, and nohup still keeps a
// closed terminal from ending them.
void InstallStopHandlers(bool takeIgnored = false);
// The signal asked for a stop with, or 0. Safe from any thread.
int StopSignal();
inline bool StopRequested() { return StopSignal() != 0; }
// "SIGINT", "SIGHUP", ...; "signal N" for a number without a name.
std::string SignalName(int number);

// Thrown by long work when a stop was asked for; the program then exits with
// 128 + the signal's number, as a shell reports a process the signal ended.
struct Stopped : std::runtime_error {
  explicit Stopped(int signal);
  int signal;
};
// Throws Stopped when a stop was asked for.
void ThrowIfStopRequested();

}  // namespace support
