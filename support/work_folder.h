// Work folders under the system's temporary folder ($TMPDIR), named
// PREFIX-PID-N. A run that is killed outright leaves its folder behind; the
// first folder a later run makes with the same prefix removes every such
// folder of this user whose process is gone.
#pragma once

#include <filesystem>
#include <string>

namespace support {

// A new empty folder; throws std::runtime_error (naming the place and
// what to do) when none can be made.
std::filesystem::path MakeWorkFolder(const std::string& prefix);

}  // namespace support
