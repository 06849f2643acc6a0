// introtool play: a module played live by this player on the emulated PC,
// through a chosen output device's model, to the host's sound card (SDL),
// with a status line and keys on the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace introtool {

struct PlayOptions {
  uint16_t device = 0x022C;  // an OutputDevice code (see intro_files::ParseDevice)
  int loops = 1;             // passes of the song, each ending as a render's does
};

// Plays a plain module, called `name`, until its passes are done and heard
// (at most kDefaultMaxSeconds of render.h), or q / Esc on a terminal, or a
// stopping signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT). Space pauses; Ctrl+Z
// suspends with the terminal restored. The sound device and the terminal
// are closed and restored before it returns or throws. Returns the signal
// that stopped the playing, for the caller to raise again, or 0. Throws a
// support::Failure: bad input, its message starting with `name`, when the
// module cannot be played; support::kUnavailable when no sound device opens.
int PlayModule(const std::vector<uint8_t>& plainModule, const std::string& name, const PlayOptions& options);

}  // namespace introtool
