// `introtool render FILE... --out-dir DIR`: many modules rendered at once,
// each into DIR/NAME.wav (or NAME.raw), N at a time, each in a process of
// its own (tools/introtool/child_pool.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/introtool/render_file.h"

namespace introtool {

// Reads a module file into its plain form, or throws a support::Failure that
// says why not (the form options of the command line are the reader's).
using ModuleReader = std::function<std::vector<uint8_t>(const std::string& file)>;

struct BatchOptions {
  std::vector<std::string> files;
  std::filesystem::path outDir;
  int jobs = 1;
  RenderFileOptions render;
};

// The name a module's render gets in the out folder: its file name less its
// extension ("song.mod" -> "song"), or less the Amiga prefix ("mod.song" ->
// "song"), then `extension` (".wav").
std::string OutputName(const std::string& file, const std::string& extension);

// Renders them all and prints a summary on standard error (and a progress
// line on a terminal). The module of longest play goes first, so that the
// batch ends together. A file that cannot be read, played or written is
// reported and skipped; two files of the same output name: the first given
// is rendered, the other refused. Returns 0 when all were rendered, 1 when
// some were refused, 74 when an output could not be written, 128 + N after
// signal N (the renders under way are abandoned and leave nothing). A
// folder that cannot be written is a support::Failure, found before any work.
int RenderBatch(const BatchOptions& options, const ModuleReader& read);

}  // namespace introtool
