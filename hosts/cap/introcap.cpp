// introcap: the intro on the deterministic machine, headless and as fast as
// the processor allows, with keys at given virtual times and the screen
// saved at others. The same options give the same files on every run.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/common/key_names.h"
#include "hosts/common/run_intro.h"
#include "hosts/cap/video.h"
#include "hosts/common/scaler.h"
#include "hosts/common/screen_capture.h"
#include "hosts/common/screen_image.h"
#include "platform/machine.h"
#include "support/cli.h"
#include "support/files.h"
#include "support/png_io.h"
#include "support/printable.h"
#include "support/progress.h"
#include "support/wav.h"

namespace {

using support::kUsageStatus;        // bad options
constexpr int kOutputStatus = 74;   // a file could not be written
constexpr int kUntilStatus = 124;   // stopped at --until
constexpr double kDefaultUntilSeconds = 3600;
constexpr uint32_t kMaxHeapKib = (pc::kConventionalTop - pc::kHeapStartLinear) / 1024;

// SIGINT or SIGTERM: the intro is asked to end as the window asks it, so
// that the module file is always left in its stored form.
volatile std::sig_atomic_t g_signal = 0;
void OnSignal(int number) { g_signal = number; }

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

pc::Ticks TicksFromSeconds(double s) { return static_cast<pc::Ticks>(std::llround(s * pc::kPitClockHz)); }

struct Event {
  pc::Ticks time;
  int order;  // keeps events of the same time in the order given
  enum Kind { kPress, kRelease, kShot, kUntil } kind;
  pc::KeyCode key = 0;
  long milliseconds = 0;  // shot name
};

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

bool ParseSeconds(const std::string& text, double* out) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (!support::IsDecimalNumber(text) || end != text.c_str() + text.size() || !std::isfinite(v) || v < 0 ||
      v > 1e6) {
    return false;
  }
  *out = v;
  return true;
}

// SECONDS:KEY, SECONDS:KEY+ (press), SECONDS:KEY- (release); a key is a
// press with its release 0.1 s later. Shifted characters hold Shift.
bool ParseKeys(const std::string& list, std::vector<Event>* events, int* order, std::string* error) {
  if (list.empty()) return true;
  for (const std::string& item : Split(list, ',')) {
    size_t colon = item.find(':');
    double seconds;
    if (colon == std::string::npos || !ParseSeconds(item.substr(0, colon), &seconds)) {
      *error = "bad key item '" + item + "': expected SECONDS:KEY";
      return false;
    }
    std::string name = item.substr(colon + 1);
    bool press = true, release = true;
    if (name.size() > 1 && name.back() == '+') {
      release = false;
      name.pop_back();
    } else if (name.size() > 1 && name.back() == '-') {
      press = false;
      name.pop_back();
    }
    auto stroke = hosts::KeyFromName(name);
    if (!stroke) {
      *error = "unknown key '" + name + "' in '" + item + "'";
      return false;
    }
    pc::Ticks t = TicksFromSeconds(seconds);
    pc::Ticks up = press ? t + pc::TicksFromMilliseconds(100) : t;
    if (press) {
      if (stroke->shift) events->push_back({t, (*order)++, Event::kPress, pc::keys::kLeftShift});
      events->push_back({t, (*order)++, Event::kPress, stroke->key});
    }
    if (release) {
      events->push_back({up, (*order)++, Event::kRelease, stroke->key});
      if (stroke->shift) events->push_back({up, (*order)++, Event::kRelease, pc::keys::kLeftShift});
    }
  }
  return true;
}

class CaptureHooks : public pc::HostHooks {
 public:
  CaptureHooks(std::vector<Event> events, std::filesystem::path pngDir, std::filesystem::path dumpDir)
      : events_(std::move(events)), pngDir_(std::move(pngDir)), dumpDir_(std::move(dumpDir)) {
    std::sort(events_.begin(), events_.end(),
              [](const Event& a, const Event& b) { return a.time != b.time ? a.time < b.time : a.order < b.order; });
  }
  void Bind(pc::Machine* machine) { machine_ = machine; }
  // Writes the machine's sound from virtual time 0 on into `wav`, as it is
  // drained.
  void RecordSound(support::WavStream* wav) { wav_ = wav; }
  // Every frame into a video of width x height, and/or as a PNG.
  void RecordFrames(hosts::VideoWriter* video, int width, int height, bool everyFramePng) {
    video_ = video;
    videoWidth_ = width;
    videoHeight_ = height;
    everyFramePng_ = everyFramePng;
  }
  pc::Ticks firstFrameTime() const { return firstFrame_; }
  // A progress line while frames are recorded (video, every frame).
  void ShowProgress(support::Progress* progress) { progress_ = progress; }

  void OnFrame(pc::Ticks now) override {
    if (g_signal) machine_->RequestTermination();
    ++scannedFrames_;
    if (!video_ && !everyFramePng_) return;
    if (progress_) progress_->Update(static_cast<double>(now) / pc::kPitClockHz);
    if (frameIndex_ == 0) firstFrame_ = now;
    hosts::Frame frame;
    RenderScreen(&frame);
    std::string error;
    if (everyFramePng_) {
      char name[32];
      std::snprintf(name, sizeof name, "frame-%06d.png", frameIndex_);
      support::RgbImage image{frame.width, frame.height, frame.rgb};
      if (!support::WritePngRgb(pngDir_ / name, image, &error)) throw pc::MachineStop{kOutputStatus, error};
    }
    if (video_) {
      hosts::ScaleToAspect(frame, videoWidth_, videoHeight_, &frame);
      if (!video_->WriteFrame(frame.rgb, &error)) throw pc::MachineStop{kOutputStatus, error};
    }
    ++frameIndex_;
  }

  // The sound up to `now` into the outputs; false with *error when the
  // WAV could not be written (then or before). The video says its own.
  bool FinishSound(pc::Ticks now, std::string* error) {
    finished_ = true;
    DrainSound(now);
    *error = wavError_;
    return wavError_.empty();
  }

  pc::Ticks NextEventTime() override {
    pc::Ticks next = next_ < events_.size() ? events_[next_].time : pc::kNever;
    return std::min(next, nextDrain_);
  }

  void OnEvent(pc::Ticks now) override {
    if (g_signal) machine_->RequestTermination();
    if (now >= nextDrain_) {
      DrainSound(now);
      // An output that cannot be written ends the run, as a shot's does.
      if (!wavError_.empty()) throw pc::MachineStop{kOutputStatus, wavError_};
      if (!videoError_.empty()) throw pc::MachineStop{kOutputStatus, videoError_};
    }
    while (next_ < events_.size() && events_[next_].time <= now) {
      const Event& e = events_[next_++];
      switch (e.kind) {
        case Event::kPress:
          machine_->keyboard().Press(e.key);
          break;
        case Event::kRelease:
          machine_->keyboard().Release(e.key);
          break;
        case Event::kShot:
          Shot(e.milliseconds);
          break;
        case Event::kUntil:
          throw pc::MachineStop{kUntilStatus, {}};
      }
    }
  }

 private:
  void Shot(long ms) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "shot-%06ld", ms);
    pc::Memory& mem = machine_->memory();
    const auto& dac = machine_->vga().dac();
    bool graphics = machine_->vga().mode() == pc::kModeGraphics;
    std::string error;
    if (!dumpDir_.empty()) {
      bool ok;
      if (graphics) {
        ok = support::WriteFileAtomic(dumpDir_ / (std::string(stem) + ".vga"), mem.View(pc::Linear(pc::VideoMemory)),
                             pc::kFrameBufferBytes, &error) &&
             support::WriteFileAtomic(dumpDir_ / (std::string(stem) + ".pal"), dac.data(), dac.size(), &error);
      } else {
        ok = support::WriteFileAtomic(dumpDir_ / (std::string(stem) + ".text"), mem.View(pc::Linear(pc::TextMemory)),
                             pc::kTextBufferBytes, &error);
      }
      if (!ok) throw pc::MachineStop{kOutputStatus, error};
    }
    if (!pngDir_.empty()) {
      hosts::Frame frame;
      RenderScreen(&frame);
      support::RgbImage image{frame.width, frame.height, std::move(frame.rgb)};
      if (!support::WritePngRgb(pngDir_ / (std::string(stem) + ".png"), image, &error)) {
        throw pc::MachineStop{kOutputStatus, error};
      }
    }
  }

  // What the display shows now, at its own resolution, as the window shows
  // it: blinking text and the cursor in their phase of the frame count.
  void RenderScreen(hosts::Frame* frame) {
    hosts::ScreenState state;
    hosts::CaptureScreen(*machine_, scannedFrames_, &state);
    hosts::RenderState(state, frame);
  }

  // The sound goes to the outputs as it is taken; without any it is taken
  // and dropped, so it never piles up.
  void DrainSound(pc::Ticks now) {
    machine_->sound().RenderTo(now);
    nextDrain_ = now + kDrainTicks;
    chunk_.clear();
    bool toWav = wav_ && wavError_.empty(), toVideo = video_ && videoError_.empty();
    machine_->sound().TakeSamples(toWav || toVideo ? &chunk_ : nullptr);
    uint64_t first = taken_;  // the chunk's first sample, counted from virtual time 0
    taken_ += chunk_.size();
    if (chunk_.empty()) return;
    if (toWav) wav_->Write(chunk_.data(), chunk_.size(), &wavError_);
    if (!toVideo) return;
    // The video's sound starts at its first frame. Until that is known the
    // sound waits (a frame comes every 14 ms; the sound is drained once a
    // second); a run without a frame gets it all.
    if (frameIndex_ == 0 && !finished_) {
      videoPending_.insert(videoPending_.end(), chunk_.begin(), chunk_.end());
      return;
    }
    uint64_t skip = frameIndex_ == 0 ? 0 : pc::SamplesBefore(firstFrame_);
    if (!videoPending_.empty()) {
      uint64_t pendingFirst = first - videoPending_.size();
      size_t from = static_cast<size_t>(std::min<uint64_t>(videoPending_.size(), skip > pendingFirst ? skip - pendingFirst : 0));
      if (!video_->WriteSound(videoPending_.data() + from, videoPending_.size() - from, &videoError_)) return;
      videoPending_.clear();
      videoPending_.shrink_to_fit();
    }
    size_t from = static_cast<size_t>(std::min<uint64_t>(chunk_.size(), skip > first ? skip - first : 0));
    video_->WriteSound(chunk_.data() + from, chunk_.size() - from, &videoError_);
  }
  // The sound is taken from the machine once a virtual second.
  static constexpr pc::Ticks kDrainTicks = pc::kPitClockHz;

  std::vector<Event> events_;
  size_t next_ = 0;
  uint64_t scannedFrames_ = 0;
  support::WavStream* wav_ = nullptr;
  std::vector<int16_t> chunk_, videoPending_;
  uint64_t taken_ = 0;     // samples taken since virtual time 0
  bool finished_ = false;  // the run is over: no frame will come any more
  std::string wavError_, videoError_;  // the first failure of each
  hosts::VideoWriter* video_ = nullptr;
  support::Progress* progress_ = nullptr;
  int videoWidth_ = 0, videoHeight_ = 0;
  bool everyFramePng_ = false;
  int frameIndex_ = 0;
  pc::Ticks firstFrame_ = 0;
  pc::Ticks nextDrain_ = kDrainTicks;
  std::filesystem::path pngDir_, dumpDir_;
  pc::Machine* machine_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  InstallSignalHandlers();
  CLI::App app{
      "introcap: runs the intro headless on the deterministic emulated PC, on virtual time, with scripted keys "
      "and screen shots. Exits with the intro's own status; 124 when --until stops it, 64 for a bad option, 74 "
      "when an output cannot be written, 75 when another intro runs in the folder, 128 + N after signal N "
      "(the intro is ended as by a key and the outputs keep the run up to there)."};
  std::string dir = ".";
  std::string keys, shots, pngDir, dumpDir;
  double until = kDefaultUntilSeconds;
  bool noVga = false;
  uint32_t heapKib = 480;
  support::SetConventions(app, "introcap");
  app.add_option("--dir", dir, "run in DIR (the intro reads mod and quirn there)")->check(CLI::ExistingDirectory);
  app.add_option("--keys", keys,
                 "comma-separated SECONDS:KEY items; KEY is one printable character or space, enter, esc, f1, left "
                 "(also right, up, down, tab, backspace, shift, f10, comma, plus, minus; names in any case); KEY+ "
                 "presses only, KEY- releases only; otherwise the release follows 0.1 s later");
  app.add_option("--until", until, "stop the machine at this virtual time if the intro still runs (status 124)")
      ->check(support::DecimalNumber() & CLI::Range(0.0, 1e6))
      ->capture_default_str();
  app.add_option("--shots", shots, "comma-separated virtual times (seconds) at which to save the screen");
  app.add_option("--png-dir", pngDir, "write the shots as DIR/shot-MS.png")->check(CLI::ExistingDirectory);
  app.add_option("--dump-dir", dumpDir,
                 "write the shots raw: DIR/shot-MS.text (4000 bytes) in text mode, DIR/shot-MS.vga (64000 bytes) and "
                 "DIR/shot-MS.pal (768 bytes of 6-bit DAC values) in mode 0x13")
      ->check(CLI::ExistingDirectory);
  std::string wav, video;
  int scale = 2;
  bool everyFrame = false;
  app.add_option("--wav", wav, "write the sound, 16-bit mono at 48000 Hz, from virtual time 0 to the end of the run");
  app.add_option("--video", video,
                 "write the whole run as a video (by its extension, e.g. .mp4 or .mkv) at the display's 70.086 "
                 "frames per second with the sound, through Debian's ffmpeg");
  app.add_option("--scale", scale, "the video's size: SCALE x 320 by SCALE x 240 (4:3)")
      ->check(support::DecimalNumber() & CLI::Range(1, 6))
      ->capture_default_str();
  app.add_flag("--every-frame", everyFrame, "with --png-dir: write every frame as frame-NNNNNN.png");
  app.add_flag("--no-vga", noVga, "a machine without mode 0x13");
  app.add_option("--heap", heapKib, "size of the heap in KiB")
      ->check(support::DecimalNumber() & CLI::Range(1u, kMaxHeapKib))
      ->capture_default_str();
  if (int status = support::ParseCommandLine(app, argc, argv, "introcap"); status >= 0) return status;

  std::vector<Event> events;
  int order = 0;
  std::string error;
  if (!ParseKeys(keys, &events, &order, &error)) {
    std::fprintf(stderr, "introcap: %s\n", support::Printable(error).c_str());
    return kUsageStatus;
  }
  if (!shots.empty()) {
    if (pngDir.empty() && dumpDir.empty()) {
      std::fprintf(stderr, "introcap: --shots needs --png-dir or --dump-dir\n");
      return kUsageStatus;
    }
    for (const std::string& item : Split(shots, ',')) {
      double seconds;
      if (!ParseSeconds(item, &seconds)) {
        std::fprintf(stderr, "introcap: bad shot time '%s'\n", support::Printable(item).c_str());
        return kUsageStatus;
      }
      events.push_back({TicksFromSeconds(seconds), order++, Event::kShot, 0, std::lround(seconds * 1000)});
    }
  }
  events.push_back({TicksFromSeconds(until), order++, Event::kUntil});

  if (everyFrame && pngDir.empty()) {
    std::fprintf(stderr, "introcap: --every-frame needs --png-dir\n");
    return kUsageStatus;
  }
  if (!wav.empty() && !support::CheckOutput(wav, &error)) {
    std::fprintf(stderr, "introcap: %s\n", support::Printable(error).c_str());
    return kOutputStatus;
  }
  // The run is expected to last until the last key given (the one that ends
  // it, as a rule) or --until.
  double expected = until;
  if (!keys.empty()) {
    pc::Ticks last = 0;
    for (const Event& e : events) {
      if (e.kind == Event::kPress || e.kind == Event::kRelease) last = std::max(last, e.time);
    }
    expected = std::min(until, static_cast<double>(last) / pc::kPitClockHz);
  }
  CaptureHooks hooks(std::move(events), pngDir, dumpDir);
  // The sound is written as the run goes; a regular file appears when the
  // run is over (with what the run made, whatever ended it), and gets its
  // sizes then; a stream's header says 0xFFFFFFFF, as the run's length is
  // not known before it ends.
  support::OutputFile wavFile;
  support::WavStream wavStream;
  if (!wav.empty()) {
    if (!wavFile.Open(wav, &error) ||
        !wavStream.Begin(&wavFile, pc::kSoundRate, support::WavStream::kUnknownLength, &error)) {
      if (g_signal) return 128 + g_signal;  // while a FIFO waited for its reader
      std::fprintf(stderr, "introcap: %s\n", support::Printable(error).c_str());
      return kOutputStatus;
    }
    hooks.RecordSound(&wavStream);
  }
  hosts::VideoWriter videoWriter;
  int videoWidth = 320 * scale, videoHeight = 240 * scale;
  if (!video.empty() && !videoWriter.Start(video, videoWidth, videoHeight, &error)) {
    std::fprintf(stderr, "introcap: %s\n", support::Printable(error).c_str());
    return kOutputStatus;
  }
  hooks.RecordFrames(video.empty() ? nullptr : &videoWriter, videoWidth, videoHeight, everyFrame);
  support::Progress progress(expected);
  if (!video.empty() || everyFrame) hooks.ShowProgress(&progress);
  pc::MachineConfig config;
  config.directory = dir;
  config.heapBytes = heapKib * 1024;
  config.vga = !noVga;
  pc::Machine machine(config, &hooks);
  hooks.Bind(&machine);
  hosts::IntroResult result = hosts::RunIntro(machine);
  progress.Finish();
  if (!result.message.empty()) std::fprintf(stderr, "introcap: %s\n", result.message.c_str());
  hosts::ExplainEnd(machine, result, "introcap");
  if (!hooks.FinishSound(machine.now(), &error) ||
      (!wav.empty() && (!wavStream.Finish(&error) || !wavFile.Commit(&error)))) {
    std::fprintf(stderr, "introcap: %s\n", support::Printable(error).c_str());
    return kOutputStatus;
  }
  if (!video.empty()) {
    // Frame k shows the display at its k-th retrace; the sound starts at
    // the first one, so that both run from the same moment.
    if (!videoWriter.Finish(&error)) {
      std::fprintf(stderr, "introcap: %s\n", support::Printable(error).c_str());
      return kOutputStatus;
    }
  }
  if (g_signal) {
    // As ffmpeg does: what was captured is kept, and the status tells.
    std::fprintf(stderr, "introcap: stopped by %s at %.2f s of virtual time; the intro ended as by a key and the "
                 "files hold the run up to there\n", g_signal == SIGINT ? "SIGINT" : "SIGTERM",
                 static_cast<double>(machine.now()) / pc::kPitClockHz);
    return 128 + g_signal;
  }
  return result.status;
}
