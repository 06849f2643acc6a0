// The 31-sample "M.K." module file: title, sample records, order list,
// patterns and sample data, as common trackers and this player read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/compose/score.h"
#include "tools/compose/synth.h"

namespace compose {

// Patterns are stored in the order the order list first names them, and
// only those. `samples` holds one entry per instrument, sample 1 first.
std::vector<uint8_t> WriteModule(const Score& score, const std::vector<Sample>& samples);

}  // namespace compose
