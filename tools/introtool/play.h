// introtool play: modules played live by this player on the emulated PC,
// through a chosen output device's model, to the host's sound card (SDL),
// one after the other, with a status line and keys on the terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace introtool {

struct PlayOptions {
  uint16_t device = 0x022C;  // an OutputDevice code (see intro_files::ParseDevice)
  int loops = 1;             // passes of each song, each ending as a render's does
  double gainDb = 0;         // the sound scaled, saturating (render's Gain); + and - change it
  bool normalize = false;    // each song's peak brought to -1 dBFS, found by rendering it first
};

// The keys, as `h` shows them and the help lists them.
extern const char* const kPlayKeys;

// The plain module of a file; throws a support::Failure that names it.
using PlayReader = std::function<std::vector<uint8_t>(const std::string& file)>;

struct PlayReport {
  int signal = 0;   // the signal that stopped the playing, for the caller to raise again; 0
  int refused = 0;  // files that could not be played (each told on standard error)
};

// Plays the files in turn, each until its passes are done and heard (at
// most kDefaultMaxSeconds of render.h a song, unless looped), or until a
// key moves on: n / p the next and previous file, q / Esc stops them all,
// as does a stopping signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT). The other
// keys are kPlayKeys; Ctrl+Z suspends with the terminal restored. Without a
// terminal on standard error, one line a file says what plays. The sound
// device and the terminal are closed and restored before it returns or
// throws. A file that cannot be played is told and passed over when there
// are several; with one file it is thrown: a support::Failure, bad input,
// its message starting with the file's name. support::kUnavailable when no
// sound device opens.
PlayReport PlayModules(const std::vector<std::string>& files, const PlayReader& read, const PlayOptions& options);

}  // namespace introtool
