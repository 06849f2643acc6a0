#include "tools/introtool/play.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <langinfo.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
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
#include "support/printable.h"
#include "support/progress.h"
#include "support/stop.h"
#include "tools/introtool/play_keys.h"
#include "tools/introtool/render.h"
#include "tools/introtool/render_file.h"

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
    unsigned char bytes[64];
    ssize_t n = (events & POLLIN) ? read(STDIN_FILENO, bytes, sizeof bytes) : 0;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return {};
    if (n <= 0) {  // the terminal is gone: play on without keys
      Release();
      closed_ = true;
      return decoder_.Expire(KeyDecoder::Clock::time_point::max());
    }
    return decoder_.Feed(bytes, static_cast<size_t>(n), KeyDecoder::Clock::now());
  }
  // `timeout` (ms, -1 for none) shortened to when a lone ESC is decided.
  int Timeout(int timeout) const {
    std::optional<KeyDecoder::Clock::time_point> deadline = decoder_.Deadline();
    if (!deadline) return timeout;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - KeyDecoder::Clock::now()).count();
    int wait = static_cast<int>(std::max<decltype(left)>(left, 0));
    return timeout < 0 ? wait : std::min(timeout, wait);
  }
  // A lone ESC whose wait is over: Esc.
  std::vector<Key> Expired() { return decoder_.Expire(KeyDecoder::Clock::now()); }

 private:
  KeyDecoder decoder_;
  bool terminal_;
  bool raw_ = false;
  bool closed_ = false;
  termios saved_{};
};

// ------------------------------------------------------------- status line

// One line on a terminal's standard error, redrawn at most 10 times a
// second (and at once for a change the user made).
class StatusLine {
 public:
  StatusLine() : on_(isatty(STDERR_FILENO) == 1) {}
  ~StatusLine() { End(); }
  bool on() const { return on_; }
  void Show(const std::string& text, bool now = false) {
    if (!on_ || text == shown_) return;
    auto wall = WallClock::now();
    if (!now && wall - drawn_ < std::chrono::milliseconds(100)) return;
    std::string line = text;
    // Cut to the terminal's width: a line that wrapped would not be drawn
    // over by the next.
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
      size_t columns = 0, at = 0;
      for (; at < line.size(); ++at) {
        bool starts = (static_cast<unsigned char>(line[at]) & 0xC0) != 0x80;  // a character's first byte
        if (starts && ++columns > static_cast<size_t>(size.ws_col - 1)) break;
      }
      line.resize(at);
    }
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
    shown_ = text;
    drawn_ = wall;
  }
  // Leaves the line as it is and moves below it.
  void End() {
    if (on_ && !shown_.empty()) std::fputs("\n", stderr);
    shown_.clear();
  }
  // Lines above the status line, which is drawn again after them.
  void Print(const std::string& lines) {
    if (!on_) return;
    std::string again = shown_;
    std::fprintf(stderr, "\r\x1b[K%s", lines.c_str());
    shown_.clear();
    Show(again, true);
  }

 private:
  bool on_;
  std::string shown_;
  WallClock::time_point drawn_{};
};

// A channel's level as one character: UTF-8's eighth blocks on a terminal
// that takes UTF-8, else ASCII.
std::string Meter(int level, bool utf8) {
  static const char* const kBlocks[] = {" ", "▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
  static const char kAscii[] = " .:-=+*##";
  int step = (std::clamp(level, 0, 16) + 1) / 2;  // 0..8
  return utf8 ? kBlocks[step] : std::string(1, kAscii[step]);
}

bool TerminalTakesUtf8() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  bool utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}

// What the sound holds at a moment: the row read there, the tick rate, and
// the channels' levels as the intro's lamps show them.
struct Moment {
  uint64_t sample;  // from the file's first sample
  uint8_t position, pattern;
  uint16_t row;
  double tickHz;
  std::array<uint8_t, player::kChannels> levels;
};

// ------------------------------------------------------------- playing

// What the user chose for every file: kept from one file to the next.
struct Controls {
  double gainDb = 0;
  bool normalize = false;
  bool paused = false;
  bool loop = false;
  std::array<bool, player::kChannels> muted{};
};

// How one file's playing ended.
enum class FileEnd { kPlayed, kNext, kPrevious, kQuit, kSignal };

// Everything that lives for all the files: the sound device, the signals,
// the terminal's keys and status line.
struct Console {
  Signals signals;
  sdl_sound::AudioOut audio;
  TerminalKeys keys;
  StatusLine status;
  bool utf8 = TerminalTakesUtf8();
  uint64_t pushed = 0;  // samples pushed to the device, all files together
  Controls controls;
};

class LivePlay {
 public:
  LivePlay(pc::Machine& machine, Console& console, const PlayOptions& options, double songSeconds,
           double longestSeconds, double peakGainDb, std::string fileLabel)
      : m_(machine),
        console_(console),
        options_(options),
        songSeconds_(songSeconds),
        longestTicks_(static_cast<pc::Ticks>(longestSeconds * pc::kPitClockHz)),
        peakGainDb_(peakGainDb),
        fileLabel_(std::move(fileLabel)),
        gain_(GainDb()) {}

  int signal() const { return signal_; }
  FileEnd end() const { return end_; }

  void Run(const std::string& name) {
    intro_files::PrepareSong({options_.device}, name);
    songLength_ = std::max<uint8_t>(player::Player.SongLength, 1);
    sdl_sound::AudioOut& audio = console_.audio;
    Controls& c = console_.controls;
    base_ = console_.pushed;

    intro_files::StartSongSettled();
    startTime_ = m_.now();
    m_.sound().RenderTo(startTime_);
    m_.sound().TakeSamples(nullptr);
    firstSample_ = m_.sound().samplesProduced();

    WallClock::time_point endBy = WallClock::time_point::max();
    for (;;) {
      for (int number : console_.signals.Take()) {
        if (IsStopSignal(number)) {
          signal_ = number;
          break;
        }
        if (number == SIGTSTP) {
          console_.status.End();
          console_.keys.Release();
          audio.SetPaused(true);
          Signals::StopProcess();
          if (!c.paused) audio.SetPaused(false);
        }
        console_.keys.Take();  // after SIGTSTP or SIGCONT: perhaps in the foreground again
      }
      if (signal_ != 0) {
        end_ = FileEnd::kSignal;
        break;
      }
      if (end_ != FileEnd::kPlayed) break;
      if (!c.paused && !ended_) {
        while (!ended_ && audio.Queued() < kFillSamples) Step();
        if (ended_) endBy = WallClock::now() + QueueTime() + kEndGrace;
      }
      auto wall = WallClock::now();
      uint64_t heard = Heard(wall);
      if (ended_ && !c.paused && (heard >= pushed_ || wall >= endBy)) break;
      console_.status.Show(StatusText(heard));

      int timeout = -1;  // paused: until a key or a signal
      if (!c.paused) {
        size_t queued = audio.Queued();
        uint64_t waitSamples = ended_ ? pushed_ - std::min(pushed_, heard) : queued - std::min(queued, kLowSamples);
        timeout = std::clamp(static_cast<int>(waitSamples * 1000 / kRate), 1, kLongestWaitMs);
      }
      int keysFd = console_.keys.fd();
      pollfd fds[2] = {{console_.signals.fd(), POLLIN, 0}, {keysFd, POLLIN, 0}};
      if (poll(fds, keysFd >= 0 ? 2 : 1, console_.keys.Timeout(timeout)) > 0 && keysFd >= 0 &&
          fds[1].revents != 0) {
        for (Key key : console_.keys.Read(fds[1].revents)) Act(key, &endBy);
      }
      for (Key key : console_.keys.Expired()) Act(key, &endBy);
    }
    if (!ended_) player::PlayerShutdown();
    console_.status.Show(StatusText(Heard(WallClock::now())), true);
  }

 private:
  double GainDb() const {
    return std::clamp((console_.controls.normalize ? peakGainDb_ : 0) + console_.controls.gainDb, -40.0, 40.0);
  }

  // The file's samples heard at `wall`.
  uint64_t Heard(WallClock::time_point wall) const {
    uint64_t heard = console_.audio.HeardSample(wall);
    return heard > base_ ? heard - base_ : 0;
  }

  void Act(Key key, WallClock::time_point* endBy) {
    Controls& c = console_.controls;
    switch (key) {
      case Key::kStop:
        end_ = FileEnd::kQuit;
        return;
      case Key::kNextFile:
        end_ = FileEnd::kNext;
        return;
      case Key::kPreviousFile:
        end_ = FileEnd::kPrevious;
        return;
      case Key::kPause:
        c.paused = !c.paused;
        console_.audio.SetPaused(c.paused);
        if (!c.paused && ended_) *endBy = WallClock::now() + QueueTime() + kEndGrace;
        break;
      case Key::kNextPosition:
      case Key::kPreviousPosition:
        if (!ended_) MoveTo(HeardPosition() + (key == Key::kNextPosition ? 1 : -1));
        break;
      case Key::kLoop:
        c.loop = !c.loop;
        break;
      case Key::kMute1:
      case Key::kMute2:
      case Key::kMute3:
      case Key::kMute4: {
        int k = static_cast<int>(key) - static_cast<int>(Key::kMute1);
        c.muted[k] = !c.muted[k];
        if (!ended_) ApplyMutes();
        break;
      }
      case Key::kLouder:
      case Key::kQuieter:
        c.gainDb = std::clamp(c.gainDb + (key == Key::kLouder ? 1 : -1), -40.0, 40.0);
        gain_ = Gain(GainDb());
        break;
      case Key::kHelp:
        console_.status.Print(std::string("keys: ") + kPlayKeys + "\n");
        break;
    }
    console_.status.Show(StatusText(Heard(WallClock::now())), true);
  }

  // The order position heard now (the sequencer is up to 100 ms ahead).
  int HeardPosition() {
    uint64_t heard = Heard(WallClock::now());
    while (moments_.size() > 1 && moments_[1].sample <= heard) moments_.pop_front();
    return moments_.empty() ? player::Player.OrderPosition : moments_.front().position;
  }

  // Goes on at row 0 of order position `position` (wrapping as the
  // sequencer wraps at the song's end, and 0 at the most before it), as
  // the sequencer goes on at the next pattern: the voices sound on, and
  // the next tick reads the row. A new pass begins there.
  void MoveTo(int position) {
    position = std::max(position, 0);
    if (position >= static_cast<int>(songLength_)) position = 0;
    player::Player.OrderPosition = static_cast<uint8_t>(position - 1);  // 0 - 1 is 255, as ResetChannels leaves it
    player::NextOrder(0);
    player::Player.TickCounter = player::kTicksPerRow - 1;
    passesBefore_ += passes_.passes();
    passes_ = intro_files::PassCounter();
  }

  // A muted channel's voice is skipped as the mixer skips a voice that is
  // not enabled; the sequencer enables it at each note, so after every
  // interrupt (the mix comes before the tick in it) the flag it wants is
  // kept aside and the voice disabled again before the next mix.
  void ApplyMutes() {
    for (int k = 0; k < player::kChannels; ++k) {
      player::MixerVoice& voice = player::MixerVoices[k];
      if (console_.controls.muted[k]) {
        if (voice.enabled) {
          wantsEnabled_[k] = true;
          voice.enabled = false;
        }
      } else if (wantsEnabled_[k]) {
        voice.enabled = true;
        wantsEnabled_[k] = false;
      }
    }
  }

  // About 10 ms of the machine; its sound to the device.
  void Step() {
    pc::Sound& sound = m_.sound();
    pc::Ticks soundEnd = 0;
    const Controls& c = console_.controls;
    const bool anyMuted = std::find(c.muted.begin(), c.muted.end(), true) != c.muted.end();
    for (int i = 0; i < kStepInterrupts; ++i) {
      // The row the sequencer reads if this interrupt's tick is a row tick.
      const player::PlayerState& p = player::Player;
      bool rowTickDue = p.TickCounter >= player::kTicksPerRow - 1;
      uint32_t place = intro_files::NextRowPlace();
      uint16_t pattern = p.PatternStart / player::kPatternBytes;
      pc::Ticks before = m_.now();
      pc::WaitForInterrupt();
      if (anyMuted || wantsEnabled_ != decltype(wantsEnabled_){}) ApplyMutes();
      bool rowRead = rowTickDue && p.TickCounter == 0;
      bool done = rowRead && passes_.RowRead(place) && passesBefore_ + passes_.passes() >= options_.loops && !c.loop;
      // A song that never comes back (its tick rate 0) stops where a
      // render does, unless it is looped.
      if (done || (!c.loop && before - startTime_ >= longestTicks_)) {
        // The sound ends before the row that begins the next pass.
        ended_ = true;
        soundEnd = before;
        break;
      }
      if (rowRead) {
        row_ = {static_cast<uint8_t>(place >> 24), static_cast<uint8_t>(pattern),
                static_cast<uint16_t>((place >> 8 & 0xFFFF) / player::kRowBytes)};
        rowSeen_ = true;
      }
    }
    sound.RenderTo(ended_ ? soundEnd : m_.now());
    chunk_.clear();
    sound.TakeSamples(&chunk_);
    NoteMoment();
    gain_.Apply(chunk_.data(), chunk_.size());
    if (ended_) {
      player::PlayerShutdown();
      size_t fade = std::min(kFadeSamples, chunk_.size());
      for (size_t i = 0; i < fade; ++i) {
        int16_t& v = chunk_[chunk_.size() - fade + i];
        v = static_cast<int16_t>(v * static_cast<int32_t>(fade - 1 - i) / static_cast<int32_t>(fade));
      }
    }
    Push(chunk_);
    soundSamples_ = pushed_;
    if (ended_) {
      chunk_.assign(kTailSamples, 0);
      Push(chunk_);
    }
  }

  void Push(const std::vector<int16_t>& samples) {
    console_.audio.Push(samples.data(), samples.size());
    pushed_ += samples.size();
    console_.pushed += samples.size();
  }

  // The levels read as the intro's lamps read them: a note sets its
  // channel's level from its volume (the sequencer's levelVolume, cleared
  // once read), which falls by one every step; and the row and tick rate.
  void NoteMoment() {
    if (!ended_) {
      for (int k = 0; k < player::kChannels; ++k) {
        uint8_t& volume = ChannelByte(k, player::kLevelVolume);
        uint8_t note = ChannelByte(k, player::kNoteIndex);
        if (levels_[k] > 0) --levels_[k];
        if (volume != 0 || note != lastNote_[k]) {
          levels_[k] = static_cast<uint8_t>(volume >> 2);
          lastNote_[k] = note;
          volume = 0;
        }
      }
    }
    if (!rowSeen_) return;
    double tickHz = player::kInterruptsPerSecond * player::TickIncrement / 65536.0;
    moments_.push_back({pc::SamplesBefore(m_.now()) - firstSample_ - chunk_.size(), row_.position, row_.pattern,
                        row_.row, tickHz, levels_});
  }

  static uint8_t& ChannelByte(int channel, player::ChannelField field) {
    pc::FarPtr at{player::ChannelOffset(channel, field), player::Player.PlayerBlockSegment};
    return pc::MemoryBytes()[pc::Linear(at)];
  }

  std::chrono::microseconds QueueTime() const {
    return std::chrono::microseconds(console_.audio.Queued() * 1000000 / kRate);
  }

  // What is heard now: the file, the row, the time, the levels, the gain.
  std::string StatusText(uint64_t heard) {
    heard = std::min(heard, soundSamples_);
    while (moments_.size() > 1 && moments_[1].sample <= heard) moments_.pop_front();
    const Controls& c = console_.controls;
    char text[160];
    int n = 0;
    std::string line = fileLabel_.empty() ? std::string() : fileLabel_ + " ";
    if (!moments_.empty() && moments_.front().sample <= heard) {
      const Moment& r = moments_.front();
      n = std::snprintf(text, sizeof text, "pos %u/%u pat %u row %u %d@%.1fHz ", r.position, songLength_,
                        r.pattern, r.row, player::kTicksPerRow, r.tickHz);
    } else {
      n = std::snprintf(text, sizeof text, "pos -/%u pat - row - ", songLength_);
    }
    line.append(text, static_cast<size_t>(std::max(n, 0)));
    line += support::Progress::FormatTime(static_cast<double>(heard) / kRate);
    if (songSeconds_ > 0) line += "/" + support::Progress::FormatTime(songSeconds_);
    line += " [";
    bool levels = !moments_.empty() && moments_.front().sample <= heard && heard < soundSamples_;
    for (int k = 0; k < player::kChannels; ++k) {
      line += c.muted[k] ? std::string("x") : Meter(levels ? moments_.front().levels[k] : 0, console_.utf8);
    }
    line += "]";
    std::snprintf(text, sizeof text, " %+.0fdB", gain_.db());
    line += text;
    if (c.loop) line += " loop";
    if (c.paused) line += " paused";
    return line;
  }

  struct Row {
    uint8_t position = 0, pattern = 0;
    uint16_t row = 0;
  };

  pc::Machine& m_;
  Console& console_;
  const PlayOptions& options_;
  double songSeconds_;
  pc::Ticks longestTicks_;  // the render's limit for these passes
  double peakGainDb_;  // --normalize's gain for this song
  std::string fileLabel_;
  Gain gain_;
  intro_files::PassCounter passes_;
  int passesBefore_ = 0;  // passes completed before the last move in the song
  pc::Ticks startTime_ = 0;
  unsigned songLength_ = 1;
  uint64_t base_ = 0;  // the device's count of samples pushed when this file began
  uint64_t firstSample_ = 0;
  uint64_t pushed_ = 0;        // samples pushed, the tail's silence included
  uint64_t soundSamples_ = 0;  // the song's samples pushed
  std::vector<int16_t> chunk_;
  std::deque<Moment> moments_;
  Row row_;
  bool rowSeen_ = false;
  std::array<uint8_t, player::kChannels> levels_{};
  std::array<uint8_t, player::kChannels> lastNote_{};
  std::array<bool, player::kChannels> wantsEnabled_{};
  bool ended_ = false;
  FileEnd end_ = FileEnd::kPlayed;
  int signal_ = 0;
};

// The module's title, as a line shows it.
std::string TitleOf(const std::vector<uint8_t>& plain) {
  size_t n = std::min<size_t>(plain.size(), player::kTitleBytes);
  std::string title(plain.begin(), plain.begin() + static_cast<long>(n));
  title.resize(std::strlen(title.c_str()));
  while (!title.empty() && title.back() == ' ') title.pop_back();
  return support::Printable(title);
}

// --normalize's gain for a song: rendered first, as fast as it goes, for
// its peak (a few tenths of a second for a song of minutes).
double NormalizingGain(const std::vector<uint8_t>& plain, const std::string& name, const PlayOptions& options) {
  // One pass: the passes after it play the same notes.
  RenderOptions render;
  render.device = options.device;
  Gain measure(0.0);
  render.soundSink = [&](int16_t* s, size_t n) { measure.Apply(s, n); };
  RenderModule(plain, name, render);
  return Gain::ToPeak(measure.peak(), -1.0).db();
}

}  // namespace

const char* const kPlayKeys =
    "Space pause, n / p next / previous file, Right / Left or f / b next / previous position, l loop, "
    "1 to 4 mute a channel, + / - gain by 1 dB, h or ? these keys, q or Esc stop";

PlayReport PlayModules(const std::vector<std::string>& files, const PlayReader& read, const PlayOptions& options) {
  PlayReport report;
  // Own handlers first: SDL would otherwise take SIGINT and SIGTERM. The
  // console (the device, the terminal) is made for the first file that can
  // be played, so that a file that cannot tells so before the device opens.
  std::optional<Console> console;
  struct SdlQuit {
    bool used = false;
    ~SdlQuit() {
      if (used) SDL_Quit();
    }
  } sdlQuit;
  int count = static_cast<int>(files.size());
  bool backwards = false;
  for (int i = 0; i >= 0 && i < count;) {
    const std::string& file = files[static_cast<size_t>(i)];
    std::vector<uint8_t> plain;
    double songSeconds = 0, peakGain = 0;
    RenderOptions planned;
    try {
      plain = read(file);
      // The song's play time, for the status line; it also tells a module
      // this player cannot play before its sound is made.
      // The passes asked for, each up to render's default limit, as a
      // render plays them.
      RenderFileOptions limits;
      limits.render.device = options.device;
      limits.render.loops = options.loops;
      planned = WithLengthLimit(plain, file, limits);
      songSeconds = PlannedSeconds(plain, file, planned);
      if (options.normalize) peakGain = NormalizingGain(plain, file, options);
    } catch (const support::Failure& e) {
      if (count == 1) throw;
      if (console) console->status.End();
      support::Say("introtool", std::string(e.what()) + " (passed over)");
      ++report.refused;
      // On in the direction of travel; back before the first, the first.
      i += backwards && i > 0 ? -1 : 1;
      if (backwards && i == 0) backwards = false;
      continue;
    }
    if (!console) {
      SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
      console.emplace();
      sdlQuit.used = true;
      console->controls.gainDb = options.gainDb;
      console->controls.normalize = options.normalize;
      std::string error;
      if (!console->audio.Open(&error)) {
        throw support::Failure(
            "no sound device (" + error + "): use introtool render FILE -o OUT.wav to write the sound to a file",
            support::kUnavailable);
      }
    }
    std::string label = count > 1 ? std::to_string(i + 1) + "/" + std::to_string(count) : std::string();
    if (!console->status.on()) {
      std::fprintf(stderr, "%s%s%s: %s, %s\n", label.c_str(), label.empty() ? "" : " ", support::Printable(file).c_str(),
                   TitleOf(plain).empty() ? "(no title)" : TitleOf(plain).c_str(),
                   support::Progress::FormatTime(songSeconds).c_str());
    }
    intro_files::Session session(plain, intro_files::MachineConfigFor(options.device));
    LivePlay play(session.machine(), *console, options, songSeconds, planned.maxSeconds, peakGain, label);
    int status = session.Run([&] { play.Run(file); });
    if (status != -1) {
      support::Failure failure(file + ": " + session.EndMessage(status, "the player"));
      if (count == 1) throw failure;
      console->status.End();
      support::Say("introtool", std::string(failure.what()) + " (passed over)");
      ++report.refused;
    }
    console->status.End();
    switch (play.end()) {
      case FileEnd::kSignal:
        report.signal = play.signal();
        return report;
      case FileEnd::kQuit:
        return report;
      case FileEnd::kPrevious:
        backwards = i > 0;
        i = std::max(i - 1, 0);
        break;
      case FileEnd::kPlayed:
      case FileEnd::kNext:
        backwards = false;
        ++i;
        break;
    }
  }
  return report;
}

}  // namespace introtool
