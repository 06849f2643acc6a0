#include "tools/introtool/play.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <stdexcept>

#include "intro_files/session.h"
#include "intro_files/song.h"
#include "intro_files/sound_devices.h"
#include "platform/machine.h"
#include "player/loader/loader.h"
#include "player/memory/player_memory.h"
#include "player/mixer/mixer.h"
#include "player/sequencer/sequencer.h"
#include "player/tables/tables.h"
#include "sdl_sound/audio_out.h"
#include "support/failure.h"
#include "support/stop.h"
#include "tools/introtool/render.h"

namespace introtool {

namespace {

using WallClock = std::chrono::steady_clock;

constexpr uint64_t kRate = sdl_sound::AudioOut::kRate;
// The machine runs in steps of about 10 ms of virtual time (122 timer
// interrupts), each step's sound pushed as one piece.
constexpr int kStepInterrupts = 122;
// Pacing: after a wake-up the machine runs until 100 ms of sound are queued
// and the thread sleeps until 50 ms are left, so it wakes about 20 times a
// second and a late wake-up of up to 50 ms is never heard. Keys act at
// once: the device is paused, or closed, with its queue in it.
constexpr size_t kFillSamples = kRate * 100 / 1000;
constexpr size_t kLowSamples = kRate * 50 / 1000;
// The longest sleep while sound plays: the status line's pace.
constexpr int kLongestWaitMs = 100;
// The song's last 5 ms fade out, so that a note cut off by the end of the
// pass does not click.
constexpr size_t kFadeSamples = kRate * 5 / 1000;
// Silence after the end: the device plays the last of the sound out of its
// own buffers before it is closed (and a device that has not started yet,
// for a song shorter than its start threshold, starts).
constexpr size_t kTailSamples = 2 * sdl_sound::AudioOut::kDeviceFrames;
// A device that stops taking sound (a suspended sound server) is waited
// for this much longer than its queue lasts at the end.
constexpr auto kEndGrace = std::chrono::seconds(1);
// A song that never comes back (its tick rate 0) stops where a render does.
constexpr pc::Ticks kLongestTicks = static_cast<pc::Ticks>(kDefaultMaxSeconds * pc::kPitClockHz);

// ------------------------------------------------------------- signals

// The handler writes the signal's number to a pipe, so that the sleep of
// the main loop (a poll on the pipe) wakes at once and nothing else runs
// in the handler.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int number) {
  int saved = errno;
  auto byte = static_cast<unsigned char>(number);
  ssize_t written = write(g_signalPipe[1], &byte, 1);
  (void)written;  // a full pipe already holds a wake-up
  errno = saved;
}

// Signals that stop the playing; the caller raises the signal again once
// everything is closed, so that a shell sees the process ended by it.
bool IsStopSignal(int number) {
  return std::find(std::begin(support::kStopSignals), std::end(support::kStopSignals), number) !=
         std::end(support::kStopSignals);
}

class Signals {
 public:
  Signals() {
    if (pipe2(g_signalPipe, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe for signals");
    for (size_t i = 0; i < kCount; ++i) {
      // A signal the process was started to ignore (as a shell does for a
      // command in the background) stays ignored.
      sigaction(kHandled[i], nullptr, &previous_[i]);
      installed_[i] = previous_[i].sa_handler != SIG_IGN;
      if (installed_[i]) Install(kHandled[i], nullptr);
    }
  }
  ~Signals() {
    for (size_t i = 0; i < kCount; ++i) {
      if (installed_[i]) sigaction(kHandled[i], &previous_[i], nullptr);
    }
    close(g_signalPipe[0]);
    close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
  }
  Signals(const Signals&) = delete;
  Signals& operator=(const Signals&) = delete;

  int fd() const { return g_signalPipe[0]; }
  // The signals that have come since the last call, in order.
  std::vector<int> Take() {
    std::vector<int> numbers;
    unsigned char bytes[16];
    ssize_t n;
    while ((n = read(g_signalPipe[0], bytes, sizeof bytes)) > 0) numbers.insert(numbers.end(), bytes, bytes + n);
    return numbers;
  }
  // Stops the process as Ctrl+Z asks (the default action of SIGTSTP) and
  // returns once it is continued.
  static void StopProcess() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGTSTP, &standard, nullptr);
    raise(SIGTSTP);
    Install(SIGTSTP, nullptr);
  }

 private:
  static constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};
  static constexpr size_t kCount = sizeof kHandled / sizeof kHandled[0];
  static void Install(int number, struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, previous);
  }
  struct sigaction previous_[kCount] = {};
  bool installed_[kCount] = {};
};

// ------------------------------------------------------------- terminal

enum class Key { kPause, kStop };

// Keys typed on the terminal on standard input, one at a time without echo
// (Ctrl+C and Ctrl+Z still signal). Only while the process is in the
// terminal's foreground: a background process would be stopped for
// touching it. The terminal's modes are put back by Release.
class TerminalKeys {
 public:
  TerminalKeys() : terminal_(isatty(STDIN_FILENO) == 1) { Take(); }
  ~TerminalKeys() { Release(); }
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  void Take() {
    if (!terminal_ || raw_ || closed_ || tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  void Release() {
    if (raw_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    raw_ = false;
  }
  // Standard input to wait on, -1 when keys are not read.
  int fd() const { return raw_ ? STDIN_FILENO : -1; }

  // What was typed; poll has said that standard input has something.
  std::vector<Key> Read(short events) {
    std::vector<Key> keys;
    unsigned char bytes[64];
    ssize_t n = (events & POLLIN) ? read(STDIN_FILENO, bytes, sizeof bytes) : 0;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return keys;
    if (n <= 0) {  // the terminal is gone: play on without keys
      Release();
      closed_ = true;
      return keys;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (bytes[i] == ' ') keys.push_back(Key::kPause);
      if (bytes[i] == 'q' || bytes[i] == 'Q') keys.push_back(Key::kStop);
      if (bytes[i] == 0x1B) {
        // Esc alone; followed by more in the same read it begins the
        // sequence of a cursor or function key, which is passed over.
        if (i == n - 1) keys.push_back(Key::kStop);
        break;
      }
    }
    return keys;
  }

 private:
  bool terminal_;
  bool raw_ = false;
  bool closed_ = false;
  termios saved_{};
};

// ------------------------------------------------------------- status line

std::string MinutesSeconds(double seconds) {
  auto s = static_cast<long>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

// One line on a terminal's standard error, redrawn at most 10 times a
// second (and at once for a change the user made).
class StatusLine {
 public:
  StatusLine() : on_(isatty(STDERR_FILENO) == 1) {}
  ~StatusLine() { End(); }
  void Show(const std::string& text, bool now = false) {
    if (!on_ || text == shown_) return;
    auto wall = WallClock::now();
    if (!now && wall - drawn_ < std::chrono::milliseconds(100)) return;
    std::fprintf(stderr, "\r%s\x1b[K", text.c_str());
    std::fflush(stderr);
    shown_ = text;
    drawn_ = wall;
  }
  // Leaves the line as it is and moves below it.
  void End() {
    if (on_ && !shown_.empty()) std::fputs("\n", stderr);
    shown_.clear();
  }

 private:
  bool on_;
  std::string shown_;
  WallClock::time_point drawn_{};
};

// A row read, at the sample that begins it.
struct RowRead {
  uint64_t sample;
  uint8_t position, pattern;
  uint16_t row;
};

// ------------------------------------------------------------- playing

class LivePlay {
 public:
  LivePlay(pc::Machine& machine, const PlayOptions& options, double songSeconds)
      : m_(machine), options_(options), songSeconds_(songSeconds) {}

  // The signal that stopped the playing, or 0.
  int signal() const { return signal_; }

  void Run(const std::string& name) {
    intro_files::PrepareSong({options_.device}, name);
    songLength_ = std::max<uint8_t>(player::Player.SongLength, 1);

    // Own handlers first: SDL would otherwise take SIGINT and SIGTERM.
    Signals signals;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct SdlQuit {
      ~SdlQuit() { SDL_Quit(); }
    } sdlQuit;
    sdl_sound::AudioOut audio;
    std::string error;
    if (!audio.Open(&error)) {
      player::PlayerShutdown();
      throw support::Failure(
          "no sound device (" + error + "): use introtool render FILE --wav OUT to write the sound to a file",
          support::kUnavailable);
    }
    TerminalKeys keys;
    StatusLine status;
    audio_ = &audio;

    intro_files::StartSongSettled();
    startTime_ = m_.now();
    m_.sound().RenderTo(startTime_);
    m_.sound().TakeSamples(nullptr);
    firstSample_ = m_.sound().samplesProduced();

    WallClock::time_point endBy = WallClock::time_point::max();
    for (;;) {
      for (int number : signals.Take()) {
        if (IsStopSignal(number)) {
          signal_ = number;
          break;
        }
        if (number == SIGTSTP) {
          status.End();
          keys.Release();
          audio.SetPaused(true);
          Signals::StopProcess();
          if (!paused_) audio.SetPaused(false);
        }
        keys.Take();  // after SIGTSTP or SIGCONT: perhaps in the foreground again
      }
      if (signal_ != 0 || stopped_) break;
      if (!paused_ && !ended_) {
        while (!ended_ && audio.Queued() < kFillSamples) Step();
        if (ended_) endBy = WallClock::now() + QueueTime() + kEndGrace;
      }
      auto wall = WallClock::now();
      uint64_t heard = audio.HeardSample(wall);
      if (ended_ && !paused_ && (heard >= pushed_ || wall >= endBy)) break;
      status.Show(StatusText(heard));

      int timeout = -1;  // paused: until a key or a signal
      if (!paused_) {
        size_t queued = audio.Queued();
        uint64_t waitSamples = ended_ ? pushed_ - std::min(pushed_, heard) : queued - std::min(queued, kLowSamples);
        timeout = std::clamp(static_cast<int>(waitSamples * 1000 / kRate), 1, kLongestWaitMs);
      }
      pollfd fds[2] = {{signals.fd(), POLLIN, 0}, {keys.fd(), POLLIN, 0}};
      if (poll(fds, keys.fd() >= 0 ? 2 : 1, timeout) > 0 && fds[1].revents != 0) {
        for (Key key : keys.Read(fds[1].revents)) {
          if (key == Key::kStop) stopped_ = true;
          if (key == Key::kPause) {
            paused_ = !paused_;
            audio.SetPaused(paused_);
            if (!paused_ && ended_) endBy = WallClock::now() + QueueTime() + kEndGrace;
            status.Show(StatusText(audio.HeardSample(WallClock::now())), true);
          }
        }
      }
    }
    if (!ended_) player::PlayerShutdown();
    status.Show(StatusText(audio.HeardSample(WallClock::now())), true);
  }

 private:
  // About 10 ms of the machine; its sound to the device.
  void Step() {
    pc::Sound& sound = m_.sound();
    pc::Ticks soundEnd = 0;
    for (int i = 0; i < kStepInterrupts; ++i) {
      // The row the sequencer reads if this interrupt's tick is a row tick.
      const player::PlayerState& p = player::Player;
      bool rowTickDue = p.TickCounter >= player::kTicksPerRow - 1;
      uint32_t place = intro_files::NextRowPlace();
      uint16_t pattern = p.PatternStart / player::kPatternBytes;
      pc::Ticks before = m_.now();
      pc::WaitForInterrupt();
      bool done = rowTickDue && p.TickCounter == 0 && passes_.RowRead(place) && passes_.passes() >= options_.loops;
      if (done || before - startTime_ >= kLongestTicks) {
        // The sound ends before the row that begins the next pass.
        ended_ = true;
        soundEnd = before;
        break;
      }
      if (rowTickDue && p.TickCounter == 0) {
        rows_.push_back({pc::SamplesBefore(before) - firstSample_, static_cast<uint8_t>(place >> 24),
                         static_cast<uint8_t>(pattern), static_cast<uint16_t>((place >> 8 & 0xFFFF) / player::kRowBytes)});
      }
    }
    sound.RenderTo(ended_ ? soundEnd : m_.now());
    chunk_.clear();
    sound.TakeSamples(&chunk_);
    if (ended_) {
      player::PlayerShutdown();
      size_t fade = std::min(kFadeSamples, chunk_.size());
      for (size_t i = 0; i < fade; ++i) {
        int16_t& v = chunk_[chunk_.size() - fade + i];
        v = static_cast<int16_t>(v * static_cast<int32_t>(fade - 1 - i) / static_cast<int32_t>(fade));
      }
    }
    audio_->Push(chunk_.data(), chunk_.size());
    pushed_ += chunk_.size();
    soundSamples_ = pushed_;
    if (ended_) {
      chunk_.assign(kTailSamples, 0);
      audio_->Push(chunk_.data(), chunk_.size());
      pushed_ += chunk_.size();
    }
  }

  std::chrono::microseconds QueueTime() const {
    return std::chrono::microseconds(audio_->Queued() * 1000000 / kRate);
  }

  // What is heard now: the row, the time, and whether paused.
  std::string StatusText(uint64_t heard) {
    heard = std::min(heard, soundSamples_);
    while (rows_.size() > 1 && rows_[1].sample <= heard) rows_.pop_front();
    char text[160];
    int n = 0;
    if (!rows_.empty() && rows_.front().sample <= heard) {
      const RowRead& r = rows_.front();
      n = std::snprintf(text, sizeof text, "pos %3u/%u  pattern %2u  row %2u  ", r.position, songLength_, r.pattern,
                        r.row);
    } else {
      n = std::snprintf(text, sizeof text, "pos   -/%u  pattern  -  row  -  ", songLength_);
    }
    std::string line(text, static_cast<size_t>(std::max(n, 0)));
    line += MinutesSeconds(static_cast<double>(heard) / kRate);
    if (songSeconds_ > 0) line += " / " + MinutesSeconds(songSeconds_);
    if (paused_) line += "  paused";
    return line;
  }

  pc::Machine& m_;
  const PlayOptions& options_;
  double songSeconds_;
  intro_files::PassCounter passes_;
  pc::Ticks startTime_ = 0;
  sdl_sound::AudioOut* audio_ = nullptr;
  unsigned songLength_ = 1;
  uint64_t firstSample_ = 0;
  uint64_t pushed_ = 0;        // samples pushed, the tail's silence included
  uint64_t soundSamples_ = 0;  // the song's samples pushed
  std::vector<int16_t> chunk_;
  std::deque<RowRead> rows_;
  bool paused_ = false, ended_ = false, stopped_ = false;
  int signal_ = 0;
};

}  // namespace

int PlayModule(const std::vector<uint8_t>& plainModule, const std::string& name, const PlayOptions& options) {
  // The song's play time, for the status line; it also tells a module this
  // player cannot play before the sound device is opened.
  RenderOptions planned;
  planned.device = options.device;
  planned.loops = options.loops;
  double songSeconds = PlannedSeconds(plainModule, name, planned);
  intro_files::Session session(plainModule, intro_files::MachineConfigFor(options.device));
  LivePlay play(session.machine(), options, songSeconds);
  int status = session.Run([&] { play.Run(name); });
  if (status != -1) throw support::Failure(name + ": " + session.EndMessage(status, "the player"));
  return play.signal();
}

}  // namespace introtool
