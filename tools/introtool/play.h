// introtool play: a module played live by this player on the emulated PC,
// through a chosen output device's model, to the host's sound card (SDL),
// with a status line and keys on the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace introtool {

// Exit status when no sound device can be opened (sysexits' EX_UNAVAILABLE).
constexpr int kNoSoundDevice = 69;

struct PlayOptions {
  uint16_t device = 0x022C;  // an OutputDevice code (see ParseDevice)
  int loops = 1;             // passes of the song, each ending as a render's does
};

struct PlayResult {
  int status = 0;     // 0; 1 when the module cannot be played; kNoSoundDevice
  int signal = 0;     // the signal that stopped the playing, for the caller to raise again
  std::string error;  // why, when status is not 0
};

// Plays a plain module until its passes are done and heard (at most
// kDefaultMaxSeconds of render.h), or q / Esc on a terminal, or a stopping
// signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT). Space pauses; Ctrl+Z suspends
// with the terminal restored. The sound device and the terminal are closed
// and restored before it returns.
PlayResult PlayModule(const std::vector<uint8_t>& plainModule, const PlayOptions& options);

}  // namespace introtool
