// The inside of the band-limited step synthesis (blip.h): the step table's
// layout and the addition of steps into a buffer, inline for the readers
// built for a vector width of their own. Only the sound's own files use it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The same sums for a 512-bit unit, for a buffer that takes a run of steps
// at once (AddSteps), with no entry's addition waiting on memory. Added
// straight into the buffer, a step loads entries that the step before has
// just stored at another alignment (the speaker's steps lie two samples
// apart and reach 32), which the processor cannot forward from its stores:
// it waits for them to reach the cache, and the additions spend most of
// their time there. Here the buffer's entries from the step's block of 8
// on (blocks counted from entry 0) are held in five registers, a window
// that moves on a block at a time, stored as it moves and at the end; each
// step's taps are worked out as AddToBufferBody's, eight at a time, and
// shifted to the window's blocks, so each entry gets the same additions in
// the same order. The lanes of the window beyond a step's taps add +0,
// which leaves every entry as it was but for the sign of an entry that is
// zero: the level integrated from the entries (from +0, by additions only)
// is never -0, and adding +0 or -0 to it gives the same bits, so the
// samples are the same. A step that went back would move the window back,
// stored and loaded again, to the same sums. Not for AddStepsBefore: a
// reader that adds a few steps between its reads has just set the entries
// below the first step's to 0 one by one, and the window's loads of them
// would wait on those stores at every call (three times slower).
// `deltas` must reach kWindowSlack entries past every step's last tap.
constexpr size_t kWindowSlack = 8;

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define SOUND_BLIP_WINDOW 1
[[gnu::always_inline]] inline size_t AddToBufferWindow(const BlipStepTable& table, const BlipStep* steps,
                                                       size_t count, uint64_t base, size_t end, double* deltas) {
  using Doubles = double __attribute__((vector_size(64)));
  using Indices = int64_t __attribute__((vector_size(64)));
  constexpr size_t kLanes = 8;
  constexpr size_t kBlocks = BlipBuffer::kTaps / kLanes + 1;
  static_assert(kBlocks == 5 && kWindowSlack == kLanes);
  if (count == 0) return 0;
  StepPlace place = PlaceOf(steps[0].time, base);
  if (place.offset >= end) return 0;
  // No lambda for these: it would be built for the base unit, not inline.
#define SOUND_BLIP_LOAD(v, at) std::memcpy(&(v), deltas + (at), sizeof(Doubles))
#define SOUND_BLIP_STORE(at, v) std::memcpy(deltas + (at), &(v), sizeof(Doubles))
  size_t window = place.offset / kLanes * kLanes;
  Doubles w0, w1, w2, w3, w4;
  SOUND_BLIP_LOAD(w0, window), SOUND_BLIP_LOAD(w1, window + 8), SOUND_BLIP_LOAD(w2, window + 16);
  SOUND_BLIP_LOAD(w3, window + 24), SOUND_BLIP_LOAD(w4, window + 32);
  const Indices iota = {0, 1, 2, 3, 4, 5, 6, 7};
  const Doubles zero = {};
  size_t i = 0;
  for (;;) {
    const size_t block = place.offset / kLanes * kLanes;
    if (block - window >= kBlocks * kLanes) {
      SOUND_BLIP_STORE(window, w0), SOUND_BLIP_STORE(window + 8, w1), SOUND_BLIP_STORE(window + 16, w2);
      SOUND_BLIP_STORE(window + 24, w3), SOUND_BLIP_STORE(window + 32, w4);
      window = block;
      SOUND_BLIP_LOAD(w0, window), SOUND_BLIP_LOAD(w1, window + 8), SOUND_BLIP_LOAD(w2, window + 16);
      SOUND_BLIP_LOAD(w3, window + 24), SOUND_BLIP_LOAD(w4, window + 32);
    }
    while (window < block) {
      SOUND_BLIP_STORE(window, w0);
      w0 = w1, w1 = w2, w2 = w3, w3 = w4;
      window += kLanes;
      SOUND_BLIP_LOAD(w4, window + 32);
    }
    const double* row = table.rows[place.phase];
    const double* slope = table.slopes[place.phase];
    const double delta = steps[i].delta;
    const double between = place.between;
    Doubles taps[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      Doubles r, sl;
      std::memcpy(&r, row + 8 * k, sizeof r);
      std::memcpy(&sl, slope + 8 * k, sizeof sl);
      taps[k] = delta * (r + between * sl);
    }
    // Lane j of a window's block takes lane j + 8 - shift of the step's
    // taps before it and the taps in it, laid side by side.
    const Indices pick = iota + static_cast<int64_t>(kLanes - (place.offset - block));
    w0 += __builtin_shuffle(zero, taps[0], pick);
    w1 += __builtin_shuffle(taps[0], taps[1], pick);
    w2 += __builtin_shuffle(taps[1], taps[2], pick);
    w3 += __builtin_shuffle(taps[2], taps[3], pick);
    w4 += __builtin_shuffle(taps[3], zero, pick);
    if (++i == count) break;
    place = PlaceOf(steps[i].time, base);
    if (place.offset >= end) break;
  }
  SOUND_BLIP_STORE(window, w0), SOUND_BLIP_STORE(window + 8, w1), SOUND_BLIP_STORE(window + 16, w2);
  SOUND_BLIP_STORE(window + 24, w3), SOUND_BLIP_STORE(window + 32, w4);
#undef SOUND_BLIP_LOAD
#undef SOUND_BLIP_STORE
  return i;
}
#endif

}  // namespace blip_steps

inline size_t BlipBuffer::AddStepsBefore(const BlipStep* steps, size_t count, size_t end) {
  return blip_steps::AddToBufferBody(*table_, steps, count, base_, end, deltas_.data());
}

}  // namespace pc
