// How long one pass of a song lasts as this player plays it: the player's
// own loader and sequencer on a session, driven tick by tick with the
// mixer's tick accumulator counting the timer interrupts between ticks, and
// no sample mixed.
//
// A pass ends where the sequencer comes back to a place it has read in the
// pass: the same order position, row, and count of rows read in the pattern
// (which ends the pattern after 64). The place decides all that follows, so
// from there the song repeats; `introtool render` ends a pass at the same
// row tick. This player's B jumps inside the current pattern without
// resetting the count and D moves to the next position, so a jump back
// replays rows and goes on: most songs come back to their start, at the
// end of the last position's pattern or by a D there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace introtool {

struct PlayTime {
  uint64_t interrupts = 0;  // timer interrupts from PlayerStart to the row tick that begins the repeat
  double seconds = 0;       // the same at the timer's 1193181 / 98 interrupts a second
  uint32_t rows = 0;        // rows read in the pass
  // The place it comes back to is not the song's start (row 0 of position
  // 0 with no rows read): the song loops there.
  bool loops = false;
  int loopPosition = 0;
  int loopRow = 0;          // rows from the pattern's start; 64 and more past its end
};

// One pass of a plain module. A support::Failure that says why when the
// intro's loader refuses it or the song never repeats.
PlayTime ComputePlayTime(const std::vector<uint8_t>& plainModule);

// "M:SS.s (ends)" or "M:SS.s (loops at position P row R)". The time is
// support::Progress::FormatTime's, the tenths rounded, the one way a song's
// length is shown: by info, by play's status line and by render's last line.
std::string FormatPlayTime(const PlayTime& time);

}  // namespace introtool
