// LoadScrollText on any bytes, then a few hundred frames of the scroller.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/machine.h"
#include "screen/scroller.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once per process; the process id in the name keeps parallel fuzzing processes from
  // overwriting each other's input.
  static const std::filesystem::path folder = [] {
    auto f = std::filesystem::temp_directory_path() / ("fuzz-text-" + std::to_string(getpid()));
    std::filesystem::create_directories(f);
    return f;
  }();
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // machine starts; opening truncates, so no longer earlier input leaves a tail.
  std::ofstream(folder / "quirn", std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  pc::MachineConfig config;
  config.directory = folder;
  pc::Machine machine(config);
  pc::MachineScope scope(machine);
  screen::ResetScrollerGlobals();
  // A ProgramExit from these calls is an accepted outcome; any other exception escapes and fails
  // the run.
  try {
    pc::SetVideoMode(pc::kModeGraphics);
    screen::PrepareScroller();
    for (int i = 0; i < 300; ++i) screen::ScrollerStep();
  } catch (const pc::ProgramExit&) {
  }
  return 0;
}
