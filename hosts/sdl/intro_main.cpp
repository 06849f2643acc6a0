// intro: the intro on the emulated PC in a window, with sound (once the
// player is in) and the keyboard, paced by the wall clock. Without a
// display it runs its text screen in the terminal instead.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "hosts/common/run_intro.h"
#include "hosts/sdl/terminal.h"
#include "hosts/sdl/window.h"
#include "support/cli.h"
#include "support/printable.h"

namespace {

constexpr const char* kUsage =
    "usage: intro [--help | --version]\n"
    "Runs the intro in a window (or, without a display, its text screen in this terminal). It reads mod (the\n"
    "music, a module in its stored form) and quirn (the scroll text) from the current directory.\n"
    "At the menu, 1 chooses the PC speaker and any other key the Sound Blaster; once the picture shows, any\n"
    "key ends it, as do closing the window, Ctrl+C and SIGTERM.\n"
    "Exit status: 0 after a normal end, 3 without a graphics mode, 64 for a bad argument, 70 for a fault of\n"
    "the emulated machine, 75 when another intro runs in this folder, else the run time's error number\n"
    "(2 file not found, 5 access denied, 100 read past the end of a file, 101 incomplete write, 203 heap\n"
    "exhausted, 204 invalid heap pointer), each with a line on standard error naming the file and what to do.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::string arg = argv[1];
    if (argc == 2 && (arg == "--help" || arg == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argc == 2 && arg == "--version") {
      std::printf("intro %s\n", support::kVersion);
      return 0;
    }
    std::fprintf(stderr, "intro: unknown argument '%s': the intro takes none but --help and --version; it reads "
                 "mod and quirn from the current directory\n", support::Printable(arg).c_str());
    return support::kUsageStatus;
  }
  hosts::RealtimeHooks::InstallSignalHandlers();
  pc::Machine* machine = nullptr;
  pc::MachineConfig config;

  std::unique_ptr<hosts::RealtimeHooks> hooks;
  hosts::TerminalHooks* terminal = nullptr;
  hosts::WindowHooks* shownWindow = nullptr;
  std::string error;
  // Without a display session SDL would only probe drivers that show nothing.
  bool session = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("SDL_VIDEODRIVER");
  auto window = session ? std::make_unique<hosts::WindowHooks>(&machine) : nullptr;
  if (!session) error = "no display found (no X or Wayland session)";
  if (window && window->Open(&error)) {
    shownWindow = window.get();
    hooks = std::move(window);
  } else {
    window.reset();
    std::fprintf(stderr,
                 "intro: no window could be opened (%s); the text screen runs in this terminal, and without a "
                 "display there is no graphics mode\n",
                 error.c_str());
    config.vga = false;
    auto text = std::make_unique<hosts::TerminalHooks>(&machine);
    terminal = text.get();
    hooks = std::move(text);
  }

  // The sound device: without one the intro runs silent, paced by the clock.
  auto audio = std::make_unique<hosts::AudioOut>();
  std::string audioError;
  if (audio->Open(&audioError)) {
    hooks->SetAudio(audio.get());
  } else {
    std::fprintf(stderr, "intro: no sound device (%s); the intro runs silent\n", audioError.c_str());
  }

  pc::Machine pc(config, hooks.get());
  machine = &pc;
  hosts::IntroResult result = hosts::RunIntro(pc);
  if (terminal) terminal->ShowText();
  // INTRO_STATS=1: how well picture and sound kept together, and the sound's gaps.
  if (std::getenv("INTRO_STATS")) {
    if (shownWindow) std::fprintf(stderr, "intro: %s\n", shownWindow->SyncReport().c_str());
    std::fprintf(stderr, "intro: audio underruns: %llu\n", static_cast<unsigned long long>(audio->underruns()));
  }
  if (!result.message.empty()) std::fprintf(stderr, "intro: %s\n", result.message.c_str());
  hosts::ExplainEnd(pc, result, "intro");
  hooks.reset();
  audio.reset();
  SDL_Quit();
  return result.status;
}
