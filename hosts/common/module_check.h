// Why the intro's module file did not play: read from the file itself after
// the run, so that the host can tell the user what to do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/dos.h"

namespace hosts {

// One sentence on the run folder's `mod`: missing, plain instead of stored,
// another format, or stored but refused by the player (with the heap of
// heapBytes as a second possible cause), and the command that helps.
std::string ExplainUnplayedModule(const pc::Dos& dos, uint32_t heapBytes);

// A folder as messages name it: absolute, without a trailing slash.
std::string FolderName(const std::filesystem::path& folder);

}  // namespace hosts
