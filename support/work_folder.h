// Work folders under the system's temporary folder ($TMPDIR), named
// PREFIX-PID-N. A run that is killed outright leaves its folder behind; the
// first folder a later run makes with the same prefix removes every such
// folder of this user whose process is gone.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace support {

// What MakeWorkFolder throws when no folder can be made: the system's
// temporary folder (TMPDIR) is missing, no folder or not writable. Its
// message names TMPDIR and what to do; a program tells it as an output
// that cannot be written.
struct NoWorkFolder : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A new empty folder; throws NoWorkFolder when none can be made.
std::filesystem::path MakeWorkFolder(const std::string& prefix);

// The rule for what a run killed outright leaves behind, a work folder here
// or a temporary output beside its file (files.h), whose name carries the
// process id of the run that made it: it is left by a run that is gone when
// it is a folder (`folder`) or a regular file, belongs to this user, and no
// process of that id runs. Never true for a process that runs, whoever's.
bool LeftByGoneProcess(const std::filesystem::path& entry, long pid, bool folder);

}  // namespace support
