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

#include "hosts/common/run_folder.h"
#include "hosts/common/run_intro.h"
#include "hosts/common/stop_signals.h"
#include "hosts/sdl/sound_device.h"
#include "hosts/sdl/terminal.h"
#include "hosts/sdl/window.h"
#include "support/cli.h"
#include "support/files.h"
#include "support/printable.h"

namespace {

constexpr int kOutputStatus = 74;  // a capture folder that cannot be written (EX_IOERR)
constexpr int kNoGraphicsStatus = 3;  // the intro's own end on a machine without mode 0x13
std::chrono::steady_clock::time_point g_started;  // the program's start, for INTRO_STATS

constexpr const char* kAbout =
    "intro: runs the intro in a window (or, without a display, its text screen in this terminal). It reads mod\n"
    "(the music, a module in its stored form) and quirn (the scroll text) from the folder given with --dir, else\n"
    "from the current directory when that has a mod, else, installed, from its copy in the user's data folder\n"
    "($XDG_DATA_HOME/" INTRO_DATA_NAME ", else ~/.local/share/" INTRO_DATA_NAME "), which the first run makes\n"
    "from the installed files and says so. A newer installed version replaces a copied file there unless it\n"
    "was changed. While it runs, the intro holds a lock on that folder and changes its mod only by one rename.";

constexpr const char* kFooter =
    "At the menu, 1 chooses the PC speaker and any other key the Sound Blaster; once the picture shows, any\n"
    "key ends it, as do closing the window, Ctrl+C, SIGTERM, SIGHUP and SIGQUIT. These keys belong to the\n"
    "window and never reach the emulated PC:\n"
    "  Alt+Enter, F11   fullscreen and back (the 4:3 picture centred, with black bars)\n"
    "  Ctrl+F5          a screenshot of the emulated display as intro-DATE-NNN.png in the capture folder,\n"
    "                   as the window shows it at 4:3: at the smallest size that keeps every pixel sharp\n"
    "                   (640 x 480 for the 320 x 200 picture, 1600 x 1200 for the 720 x 400 text screen),\n"
    "                   N x 320 by N x 240 with --shot-scale N, the display's own size with --shot-scale 1\n"
    "  Ctrl+F6          start or stop recording the sound the window plays as intro-DATE-NNN.wav\n"
    "                   (16-bit mono, 48000 Hz), which appears once the recording stops\n"
    "  Ctrl+F7, Ctrl+Alt+F5, Ctrl+Shift+F5\n"
    "                   start or stop recording a video of the window's picture and sound as\n"
    "                   intro-DATE-NNN.mp4, at the display's 70.086 frames per second (needs ffmpeg;\n"
    "                   X keeps Ctrl+Alt+F5 for a console switch unless set up not to)\n"
    "  Pause, Ctrl+P    pause the emulated PC, its picture and its sound, and go on (other keys are\n"
    "                   not taken meanwhile)\n"
    "  Alt+F5           a screenshot, as Ctrl+F5\n"
    "  Ctrl+F9          end the intro, as closing the window does\n"
    "  Ctrl+F10         nothing (there is no mouse to capture); the title bar says so\n"
    "Exit status: 0 after a normal end, 3 without a graphics mode, 64 for a bad option, 70 for a fault of\n"
    "the emulated machine, 74 when the capture folder or the copy in the data folder cannot be written, 75 when\n"
    "another intro runs in the folder, else the run time's error number (2 file not found, 5 access denied, 100 read past the end of a\n"
    "file, 101 incomplete write, 203 heap exhausted, 204 invalid heap pointer), each with a line on standard\n"
    "error naming the file and what to do.";

// The command line into `options`; an exit status when the program is to
// end at once (help, version, a bad option), else -1.
int ParseOptions(int argc, char** argv, hosts::WindowOptions* options, std::optional<std::filesystem::path>* dir) {
  CLI::App app{kAbout};
  support::SetConventions(app, "intro");
  app.footer(kFooter);
  std::string captureDir;
  app.add_flag("--fullscreen", options->fullscreen, "start fullscreen (Alt+Enter or F11 goes back to a window)");
  app.add_option("--shot-scale", options->shotScale,
                 "screenshots and recordings at N x 320 by N x 240 (4:3, the monitor's shape), 1 to 6; a "
                 "screenshot with 1 at the display's own size (320 x 200); without it screenshots are at the "
                 "smallest 4:3 size that keeps every pixel sharp (640 x 480), recordings at 640 x 480")
      ->check(support::LeadingZerosAsDecimal())
      ->check(support::DecimalNumber() & CLI::Range(1, 6))
      ->type_name("N");
  app.add_option("--capture-dir", captureDir, "where screenshots and recordings go (default: the current directory)")
      ->check(CLI::ExistingDirectory)
      ->type_name("DIR");
  std::string runDir;
  app.add_option("--dir", runDir, "run in DIR: read mod and quirn there, and keep the lock and the toggle there")
      ->check(CLI::ExistingDirectory)
      ->type_name("DIR");
  if (int status = support::ParseCommandLine(app, argc, argv, "intro"); status >= 0) return status;
  if (!runDir.empty()) *dir = runDir;
  std::string error;
  // A folder asked for must take files now, not at the first screenshot.
  if (!captureDir.empty() && !support::CheckOutput(std::filesystem::path(captureDir) / "intro-capture.png", &error)) {
    std::fprintf(stderr, "intro: screenshots and recordings cannot be written to %s: %s\n",
                 support::Printable(captureDir).c_str(), support::Printable(error).c_str());
    return kOutputStatus;
  }
  if (!captureDir.empty()) options->captureDir = captureDir;
  return -1;
}

// After the run: INTRO_STATS=1's figures (how well picture and sound kept
// together, the sound's gaps), the host's reason for the end, and the
// program's exit status.
struct RunEnd {
  hosts::IntroResult result;
  uint64_t underruns = 0;  // not those after the machine stopped making sound
  double pausedSeconds = 0;
  std::string syncReport;  // the window's, empty in the terminal
};

int FinishRun(const hosts::RealtimePacer& pacer, pc::Machine& machine, const RunEnd& end) {
  if (std::getenv("INTRO_STATS")) {
    if (!end.syncReport.empty()) std::fprintf(stderr, "intro: %s\n", end.syncReport.c_str());
    std::fprintf(stderr,
                 "intro: audio underruns: %llu; the sound was made %.1f ms ahead at least, %.1f ms at most (the "
                 "lead grew %llu times)\n",
                 static_cast<unsigned long long>(end.underruns),
                 static_cast<double>(hosts::RealtimePacer::kFrameSamples) * 1000.0 / hosts::SdlSoundDevice::kRate,
                 static_cast<double>(pacer.longestLead()) * 1000.0 / hosts::SdlSoundDevice::kRate,
                 static_cast<unsigned long long>(pacer.lengthenings()));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_started).count();
    std::fprintf(stderr, "intro: the emulated clock ran %.2f s in %.2f s, %.2f s of them paused\n",
                 static_cast<double>(machine.now()) / pc::kPitClockHz, wall, end.pausedSeconds);
  }
  if (!end.result.message.empty()) support::Say("intro", end.result.message);
  hosts::ExplainEnd(machine, end.result, "intro");
  return end.result.status;
}

// The sound device: without one the intro runs silent, paced by the clock.
void OpenSound(hosts::SdlSoundDevice& audio) {
  std::string error;
  if (!audio.Open(&error)) std::fprintf(stderr, "intro: no sound device (%s); the intro runs silent\n", error.c_str());
}

// The intro in a window: the machine on a thread of its own, so that
// nothing the display server does holds up the sound, and the window on
// this one. The exit status, or -1 with *error, the machine never run,
// when no window opens.
int RunInWindow(const hosts::WindowOptions& options, const pc::MachineConfig& config, hosts::SdlSoundDevice& audio,
                std::string* error) {
  hosts::WindowLink link;
  hosts::WindowMachineSide side(link, audio);
  hosts::IntroWindow window(&link, &side.pacer, options);
  std::optional<pc::Machine> pc;
  RunEnd end;
  // The machine's thread makes the machine while the window opens, and
  // runs it once told to (1), or ends (2) when the window did not open.
  std::atomic<int> go{0};
  std::thread machineThread([&] {
    link.machineThread.store(static_cast<int64_t>(gettid()), std::memory_order_release);
    pc.emplace(config, &side.hooks);
    go.wait(0);
    if (go.load() == 1) {
      end.result = hosts::RunIntro(*pc);
      end.underruns = audio.underruns();
      pc::MachineScope scope(*pc);
      side.frames.EndRecording(*pc);
    }
    link.machineDone.store(true, std::memory_order_release);
    link.windowWake.Wake();
  });
  if (!window.Open(error)) {
    go.store(2);
    go.notify_one();
    machineThread.join();
    return -1;
  }
  OpenSound(audio);
  go.store(1);
  go.notify_one();
  window.Run();
  machineThread.join();
  window.FinishRecordings();
  end.pausedSeconds = side.input.pausedSeconds();
  end.syncReport = window.SyncReport();
  return FinishRun(side.pacer, *pc, end);
}

// The intro's text screen in this terminal, on a machine without mode 0x13.
// The intro in this terminal: `why` is why no window opened, said again
// as the last line when the intro then ends for want of a graphics mode.
int RunInTerminal(pc::MachineConfig config, hosts::SdlSoundDevice& audio, const std::string& why) {
  hosts::TerminalHost host(audio);
  OpenSound(audio);
  // The sound's maker gets the treatment of SDL's own audio thread.
  SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
  config.vga = false;
  pc::Machine machine(config, &host.hooks);
  RunEnd end;
  end.result = hosts::RunIntro(machine);
  end.underruns = audio.underruns();
  host.screen.ShowText(machine);
  const int status = FinishRun(host.pacer, machine, end);
  if (status == kNoGraphicsStatus && machine.runTime().errorStop == 0) {
    std::fprintf(stderr,
                 "intro: ended with status 3: there is no graphics mode without a window (%s); run it in an X or "
                 "Wayland session, or capture it headless with introcap\n",
                 why.c_str());
  }
  return status;
}

int Run(const hosts::WindowOptions& options, const std::filesystem::path& folder) {
  pc::MachineConfig config;
  config.directory = folder;
  hosts::SdlSoundDevice audio;
  // Without a display session SDL would only probe drivers that show nothing.
  bool session = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("SDL_VIDEODRIVER");
  std::string error = "no display found (no X or Wayland session)";
  if (session) {
    if (int status = RunInWindow(options, config, audio, &error); status >= 0) return status;
  }
  std::fprintf(stderr,
               "intro: no window could be opened (%s); the text screen runs in this terminal, and without a "
               "display there is no graphics mode\n",
               error.c_str());
  return RunInTerminal(config, audio, error);
}

}  // namespace

int main(int argc, char** argv) {
  hosts::WindowOptions options;
  std::optional<std::filesystem::path> dir;
  if (int status = ParseOptions(argc, argv, &options, &dir); status >= 0) return status;
  std::filesystem::path folder;
  if (int status = hosts::FindRunFolder("intro", dir, &folder); status >= 0) return status;
  hosts::InstallStopSignals();
  g_started = std::chrono::steady_clock::now();
  int status = Run(options, folder);
  SDL_Quit();
  return status;
}
