// `introtool render` of one module into one output, written as it is made:
// memory stays the same whatever the song's length. The output follows the
// rules of every output (support/files.h): a regular file appears, whole,
// only once the render has succeeded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/introtool/render.h"
#include "tools/introtool/sound_formats.h"

namespace introtool {

struct RenderFileOptions {
  RenderOptions render;  // device, seconds, loops, maxSeconds; the sinks are RenderToFile's
  // Whether render.maxSeconds was asked for. The default limit is for a
  // song that never ends: one whose passes end gets the passes asked for.
  bool maxSecondsGiven = false;
  bool raw = false;      // the mixed values instead of the sound
  SoundFormat format = SoundFormat::kWav;  // the sound's file format
  double gainDb = 0;     // scale the sound,
  bool normalize = false;  // or bring its peak to -1 dBFS (two passes: the first only measures)
};

// The render's options with the length limit that applies: without
// maxSecondsGiven, several passes of a song whose first pass ends within
// the default limit get that limit for each pass (a few milliseconds of
// planning); a song that never ends keeps the default limit.
RenderOptions WithLengthLimit(const std::vector<uint8_t>& plainModule, const std::string& name,
                              const RenderFileOptions& options);

// What a render that succeeded tells besides its output.
struct RenderFileReport {
  // --seconds ended the render before the song's first pass did: worth a
  // word when one module is rendered, not in a batch.
  bool cutBySeconds = false;
  std::vector<std::string> notes;  // warnings: the length limit cut the song, samples clipped
  double seconds = 0;  // virtual time rendered, one pass
  int passes = 0;      // renders made (2 with normalize)
  std::string level;   // ", peak -9.7 dBFS (gain +8.7 dB)" for a WAV; empty for raw
};

// Passes of RenderToFile's work for these options: 2 with normalize.
inline int RenderRuns(const RenderFileOptions& options) { return options.normalize && !options.raw ? 2 : 1; }

// Renders a plain module, called `name`, into `out` (a file, "-", a FIFO,
// a device) in options.format. A WAV to an output that cannot seek says its
// length in its header: the song is planned first (a few milliseconds).
// So is a WAV of passes that may be longer than a WAV file holds: that is
// refused (kUsage) before the render. `progress` is
// called now and then with the virtual seconds done, all passes counted.
// Throws a support::Failure: bad input, its message starting with `name`,
// when the module cannot be played; kCannotWrite when the output cannot be
// written. Nothing is left of the output then.
RenderFileReport RenderToFile(const std::vector<uint8_t>& plainModule, const std::string& name,
                              const std::filesystem::path& out, const RenderFileOptions& options,
                              const std::function<void(double)>& progress);

// A time for a message: "30:00", or "1:23.4" with a fraction.
std::string MessageTime(double seconds);

}  // namespace introtool
