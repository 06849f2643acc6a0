// The inside of the band-limited step synthesis (blip.h): the step table's
// layout and the addition of steps into a buffer, inline for the readers
// built for a vector width of their own. Only the sound's own files use it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/sound/blip.h"

namespace pc {

struct BlipStepTable {
  // rows[p][k]: what a step of 1 at phase p / kPhases past sample n adds to
  // sample n + 1 + k. Each row sums to 1; row kPhases is row 0 one sample on.
  // slopes[p][k] = rows[p + 1][k] - rows[p][k], the difference AddStep
  // interpolates along, worked out once (the same double either way).
  double rows[BlipBuffer::kPhases + 1][BlipBuffer::kTaps];
  double slopes[BlipBuffer::kPhases][BlipBuffer::kTaps];
};

// Works the table out from the step's impulse (blip_design.cpp), by the
// exact-math functions, so that it is the same doubles on every machine.
void DesignBlipStepTable(BlipStepTable* table);
// The table as the build designed it (blipgen): the same doubles.
extern const BlipStepTable kBlipStepTable;

namespace blip_steps {

// Where a step at PIT time t falls among the output samples: its first tap's
// entry in a buffer whose entry 0 is sample `base`, its table phase and the
// fraction between that phase and the next.
struct StepPlace {
  size_t offset;
  int phase;
  double between;
};

inline StepPlace PlaceOf(Ticks t, uint64_t base) {
  // Position of t in output samples: n whole samples and a fraction, the
  // fraction split into a table phase and 16 bits between two phases.
  uint64_t scaled = t * kSoundRate;
  uint64_t n = scaled / kPitClockHz;
  uint64_t fraction = (scaled % kPitClockHz) * (uint64_t{BlipBuffer::kPhases} << 16) / kPitClockHz;
  // A step before the samples already read cannot be heard any more; by
  // contract none comes, and one that did is put at the first unread sample.
  uint64_t first = std::max<uint64_t>(n + 1, base);
  return StepPlace{static_cast<size_t>(first - base), static_cast<int>(fraction >> 16),
                   static_cast<double>(fraction & 0xFFFF) / 65536.0};
}

// Adds the steps of `steps` in their order to `deltas`, whose entry 0 is
// sample `base`, as long as a step's first tap falls before entry `end`;
// returns how many it added. Each adds out[k] += delta * (row[k] + between
// * slope[k]) for every tap, each tap on its own, so that every vector
// width gives the same bits (vector_width.h). `deltas` must reach past
// every step's last tap; the buffer never overlaps the table.
[[gnu::always_inline]] inline size_t AddToBufferBody(const BlipStepTable& table, const BlipStep* steps, size_t count,
                                                     uint64_t base, size_t end, double* deltas) {
  size_t i = 0;
  for (; i < count; ++i) {
    const StepPlace place = PlaceOf(steps[i].time, base);
    if (place.offset >= end) break;
    const double* row = table.rows[place.phase];
    const double* slope = table.slopes[place.phase];
    double* out = deltas + place.offset;
    double delta = steps[i].delta;
    double between = place.between;
#if !defined(__clang__)  // clang (the web build's) knows no ivdep and needs none here
#pragma GCC ivdep
#endif
    for (int k = 0; k < BlipBuffer::kTaps; ++k) out[k] += delta * (row[k] + between * slope[k]);
  }
  return i;
}

}  // namespace blip_steps

inline size_t BlipBuffer::AddStepsBefore(const BlipStep* steps, size_t count, size_t end) {
  return blip_steps::AddToBufferBody(*table_, steps, count, base_, end, deltas_.data());
}

}  // namespace pc
