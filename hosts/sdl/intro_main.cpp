// intro: the intro on the emulated PC in a window, with sound (once the
// player is in) and the keyboard, paced by the sound device. Without a
// display it runs its text screen in the terminal instead.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <atomic>
#include <optional>
#include <thread>

#include <unistd.h>

#include "hosts/common/run_intro.h"
#include "hosts/sdl/terminal.h"
#include "hosts/sdl/window.h"
#include "support/cli.h"
#include "support/files.h"
#include "support/printable.h"

namespace {

constexpr int kOutputStatus = 74;  // a capture folder that cannot be written (EX_IOERR)

constexpr const char* kAbout =
    "intro: runs the intro in a window (or, without a display, its text screen in this terminal). It reads mod\n"
    "(the music, a module in its stored form) and quirn (the scroll text) from the current directory.";

constexpr const char* kFooter =
    "At the menu, 1 chooses the PC speaker and any other key the Sound Blaster; once the picture shows, any\n"
    "key ends it, as do closing the window, Ctrl+C and SIGTERM. These keys belong to the window and never\n"
    "reach the emulated PC:\n"
    "  Alt+Enter, F11   fullscreen and back (the 4:3 picture centred, with black bars)\n"
    "  Ctrl+F5          a screenshot of the emulated display as intro-DATE-NNN.png in the capture folder\n"
    "                   (320 x 200, or 720 x 400 in text mode; N x 320 by N x 240 with --shot-scale N)\n"
    "  Ctrl+Alt+F5, Ctrl+Shift+F5\n"
    "                   start or stop recording a video of the window's picture and sound as\n"
    "                   intro-DATE-NNN.mp4, at the display's 70.086 frames per second (needs ffmpeg;\n"
    "                   X keeps Ctrl+Alt+F5 for a console switch unless set up not to)\n"
    "  Pause, Ctrl+P    pause the emulated PC, its picture and its sound, and go on (other keys are\n"
    "                   not taken meanwhile)\n"
    "Exit status: 0 after a normal end, 3 without a graphics mode, 64 for a bad option, 70 for a fault of\n"
    "the emulated machine, 74 when the capture folder cannot be written, 75 when another intro runs in this\n"
    "folder, else the run time's error number (2 file not found, 5 access denied, 100 read past the end of a\n"
    "file, 101 incomplete write, 203 heap exhausted, 204 invalid heap pointer), each with a line on standard\n"
    "error naming the file and what to do.";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{kAbout};
  support::SetConventions(app, "intro");
  app.footer(kFooter);
  hosts::WindowOptions options;
  std::string captureDir;
  app.add_flag("--fullscreen", options.fullscreen, "start fullscreen (Alt+Enter or F11 goes back to a window)");
  app.add_option("--shot-scale", options.shotScale,
                 "screenshots and recordings at N x 320 by N x 240 (4:3, the monitor's shape); screenshots are "
                 "otherwise at the display's own size, recordings at 640 x 480")
      ->check(support::LeadingZerosAsDecimal())
      ->check(support::DecimalNumber() & CLI::Range(1, 6))
      ->type_name("N");
  app.add_option("--capture-dir", captureDir, "where screenshots and recordings go (default: the current directory)")
      ->check(CLI::ExistingDirectory)
      ->type_name("DIR");
  if (int status = support::ParseCommandLine(app, argc, argv, "intro"); status >= 0) return status;
  std::string error;
  // A folder asked for must take files now, not at the first screenshot.
  if (!captureDir.empty() && !support::CheckOutput(std::filesystem::path(captureDir) / "intro-capture.png", &error)) {
    std::fprintf(stderr, "intro: screenshots and recordings cannot be written to %s: %s\n",
                 support::Printable(captureDir).c_str(), support::Printable(error).c_str());
    return kOutputStatus;
  }
  if (!captureDir.empty()) options.captureDir = captureDir;

  hosts::RealtimeHooks::InstallSignalHandlers();
  auto started = std::chrono::steady_clock::now();
  pc::Machine* machine = nullptr;
  pc::MachineConfig config;
  std::optional<pc::Machine> pc;
  hosts::IntroResult result;

  hosts::WindowLink link;
  std::unique_ptr<hosts::WindowHooks> windowHooks;
  std::unique_ptr<hosts::TerminalHooks> terminal;
  std::unique_ptr<hosts::IntroWindow> window;
  std::unique_ptr<hosts::AudioOut> audio;
  uint64_t underruns = 0;
  // The machine's thread: it makes the machine while the window opens, and
  // runs it once told to (1), or ends (2) when the window did not open.
  std::atomic<int> go{0};
  std::thread machineThread;
  // Without a display session SDL would only probe drivers that show nothing.
  bool session = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("SDL_VIDEODRIVER");
  if (session) {
    windowHooks = std::make_unique<hosts::WindowHooks>(&machine, &link);
    window = std::make_unique<hosts::IntroWindow>(&link, windowHooks.get(), options);
    // The machine runs on a thread of its own, so that nothing the display
    // server does holds up the sound; the main thread shows the frames.
    machineThread = std::thread([&] {
      link.machineThread.store(static_cast<int64_t>(gettid()), std::memory_order_release);
      pc.emplace(config, windowHooks.get());
      machine = &*pc;
      go.wait(0);
      if (go.load() == 1) {
        result = hosts::RunIntro(*pc);
        underruns = audio->underruns();  // not those after the machine stopped making sound
        pc::MachineScope scope(*pc);
        windowHooks->EndRecording();
      }
      link.machineDone.store(true, std::memory_order_release);
      link.windowWake.Wake();
    });
    if (!window->Open(&error)) {
      window.reset();
      go.store(2);
      go.notify_one();
      machineThread.join();
      pc.reset();
      machine = nullptr;
    }
  } else {
    error = "no display found (no X or Wayland session)";
  }
  if (!window) {
    std::fprintf(stderr,
                 "intro: no window could be opened (%s); the text screen runs in this terminal, and without a "
                 "display there is no graphics mode\n",
                 error.c_str());
    config.vga = false;
    terminal = std::make_unique<hosts::TerminalHooks>(&machine);
  }
  hosts::RealtimeHooks* hooks = window ? static_cast<hosts::RealtimeHooks*>(windowHooks.get()) : terminal.get();

  // The sound device: without one the intro runs silent, paced by the clock.
  audio = std::make_unique<hosts::AudioOut>();
  std::string audioError;
  if (audio->Open(&audioError)) {
    hooks->SetAudio(audio.get());
  } else {
    std::fprintf(stderr, "intro: no sound device (%s); the intro runs silent\n", audioError.c_str());
  }

  if (window) {
    go.store(1);
    go.notify_one();
    window->Run();
    machineThread.join();
    window->FinishRecordings();
  } else {
    // The sound's maker gets the treatment of SDL's own audio thread.
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
    pc.emplace(config, terminal.get());
    machine = &*pc;
    result = hosts::RunIntro(*pc);
    underruns = audio->underruns();
    terminal->ShowText();
  }
  // INTRO_STATS=1: how well picture and sound kept together, and the sound's gaps.
  if (std::getenv("INTRO_STATS")) {
    if (window) std::fprintf(stderr, "intro: %s\n", window->SyncReport().c_str());
    std::fprintf(stderr,
                 "intro: audio underruns: %llu; the sound was made %.1f ms ahead at least, %.1f ms at most (the "
                 "lead grew %llu times)\n",
                 static_cast<unsigned long long>(underruns),
                 static_cast<double>(hosts::RealtimeHooks::kFrameSamples) * 1000.0 / hosts::AudioOut::kRate,
                 static_cast<double>(hooks->longestLead()) * 1000.0 / hosts::AudioOut::kRate,
                 static_cast<unsigned long long>(hooks->lengthenings()));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "intro: the emulated clock ran %.2f s in %.2f s, %.2f s of them paused\n",
                 static_cast<double>(pc->now()) / pc::kPitClockHz, wall,
                 window ? windowHooks->pausedSeconds() : 0.0);
  }
  if (!result.message.empty()) std::fprintf(stderr, "intro: %s\n", result.message.c_str());
  hosts::ExplainEnd(*pc, result, "intro");
  window.reset();
  pc.reset();
  windowHooks.reset();
  terminal.reset();
  audio.reset();
  SDL_Quit();
  return result.status;
}
