// SIGINT and SIGTERM as a request to stop, for the tools' long work: the
// handler only notes the signal, and the work checks for it at points where
// stopping leaves nothing half done (temporary files and work folders are
// then removed by their owners on the way out).
#pragma once

#include <stdexcept>
#include <string>

namespace support {

// Installs the handlers (once); a signal the process was started to ignore
// stays ignored.
void InstallStopHandlers();
// The signal asked for a stop with, or 0.
int StopSignal();
inline bool StopRequested() { return StopSignal() != 0; }

// Thrown by long work when a stop was asked for; the program then exits with
// 128 + the signal's number, as a shell reports a process the signal ended.
struct Stopped : std::runtime_error {
  explicit Stopped(int signal);
  int signal;
};
// Throws Stopped when a stop was asked for.
void ThrowIfStopRequested();

}  // namespace support
