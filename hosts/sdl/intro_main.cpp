// intro: the intro on the emulated PC in a window, with sound (once the
// player is in) and the keyboard, paced by the wall clock. Without a
// display it runs its text screen in the terminal instead.
#include <cstdio>
#include <memory>
#include <string>

#include "hosts/common/run_intro.h"
#include "hosts/sdl/terminal.h"
#include "hosts/sdl/window.h"

int main(int argc, char**) {
  if (argc > 1) {
    std::fprintf(stderr, "intro takes no arguments; it reads mod and quirn from the current directory\n");
    return 64;
  }
  hosts::RealtimeHooks::InstallSignalHandlers();
  pc::Machine* machine = nullptr;
  pc::MachineConfig config;

  std::unique_ptr<hosts::RealtimeHooks> hooks;
  auto window = std::make_unique<hosts::WindowHooks>(&machine);
  std::string error;
  if (window->Open(&error)) {
    hooks = std::move(window);
  } else {
    window.reset();
    std::fprintf(stderr,
                 "intro: no window could be opened (%s); the text screen runs in this terminal, and without a "
                 "display there is no graphics mode\n",
                 error.c_str());
    config.vga = false;
    hooks = std::make_unique<hosts::TerminalHooks>(&machine);
  }

  pc::Machine pc(config, hooks.get());
  machine = &pc;
  hosts::IntroResult result = hosts::RunIntro(pc);
  if (!result.message.empty()) std::fprintf(stderr, "intro: %s\n", result.message.c_str());
  hooks.reset();
  SDL_Quit();
  return result.status;
}
