// introcap: the intro on the deterministic machine, headless and as fast as
// the processor allows, with keys at given virtual times and the screen
// saved at others. The same options give the same files on every run.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <cmath>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/common/host_parts.h"
#include "hosts/common/run_folder.h"
#include "hosts/common/run_intro.h"
#include "hosts/common/scripted_keys.h"
#include "hosts/common/sound_feed.h"
#include "hosts/common/stop_signals.h"
#include "hosts/common/virtual_pacer.h"
#include "hosts/cap/video.h"
#include "hosts/common/scaler.h"
#include "hosts/common/screen_capture.h"
#include "hosts/common/screen_image.h"
#include "platform/machine.h"
#include "platform/sound/blip.h"
#include "support/cli.h"
#include "support/files.h"
#include "support/png_io.h"
#include "support/printable.h"
#include "support/progress.h"
#include "support/stop.h"
#include "support/wav.h"

namespace {

using support::kUsageStatus;        // bad options
constexpr int kOutputStatus = 74;   // a file could not be written
constexpr int kUntilStatus = 124;   // stopped at --until
constexpr double kDefaultUntilSeconds = 3600;
constexpr uint32_t kMaxHeapKib = (pc::kConventionalTop - pc::kHeapStartLinear) / 1024;
// The longest run whose sound one WAV file holds, in whole seconds.
constexpr double kMaxWavSeconds = static_cast<double>(support::WavStream::kMaxSamples / pc::kSoundRate);

std::string FormatSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

struct CaptureOptions {
  std::string dir;  // empty: found as the intro finds its folder (hosts/common/run_folder.h)
  std::string keys, shots, pngDir, dumpDir, wav, video;
  double until = kDefaultUntilSeconds;
  bool noVga = false;
  uint32_t heapKib = 480;
  int scale = 2;
  int shotScale = 0;  // 0: the shots at the display's own size
  bool everyFrame = false;
};

// The command line into `o`; an exit status when the program is to end at
// once (help, version, a bad option), else -1.
int ParseOptions(int argc, char** argv, CaptureOptions* o) {
  const std::string kFileName = "a file name (or - for standard output)", kFolderName = "a folder name";
  CLI::App app{
      "introcap: runs the intro headless on the deterministic emulated PC, on virtual time, with scripted keys "
      "and screen shots. Exits with the intro's own status; 124 when --until stops it, 64 for a bad option, 74 "
      "when an output cannot be written, 75 when another intro runs in the folder, 128 + N after signal N "
      "(the intro is ended as by a key and the outputs keep the run up to there)."};
  support::SetConventions(app, "introcap");
  app.add_option("--dir", o->dir,
                 "run in DIR (the intro reads mod and quirn there); without it the current directory, or when that "
                 "has no mod, the installed intro's copy in the user's data folder, as intro runs")
      ->check(CLI::ExistingDirectory);
  app.add_option("--keys", o->keys,
                 "comma-separated SECONDS:KEY items; KEY is one printable character or space, enter, esc, f1, left "
                 "(also right, up, down, tab, backspace, shift, f10, comma, plus, minus; names in any case) or any key "
                 "by its position as a browser names it (KeyA, Digit1, ShiftRight, AltLeft, F12, Home, Numpad7, also in any case); KEY+ "
                 "presses only, KEY- releases only; otherwise the release follows 0.1 s later");
  app.add_option("--until", o->until, "stop the machine at this virtual time if the intro still runs (status 124)")
      ->check(support::DecimalNumber() & CLI::Range(0.0, 1e6))
      ->capture_default_str();
  app.add_option("--shots", o->shots,
                 "comma-separated virtual times (seconds) at which to save the screen; end: the screen the run leaves");
  app.add_option("--png-dir", o->pngDir, "write the shots as DIR/shot-MS.png")->check(support::NonEmptyName(kFolderName));
  app.add_option("--dump-dir", o->dumpDir,
                 "write the shots raw: DIR/shot-MS.text (4000 bytes) in text mode, DIR/shot-MS.vga (64000 bytes) and "
                 "DIR/shot-MS.pal (768 bytes of 6-bit DAC values) in mode 0x13")
      ->check(support::NonEmptyName(kFolderName));
  app.add_option("--wav", o->wav, "write the sound, 16-bit mono at " + std::to_string(pc::kSoundRate) + " Hz, from virtual time 0 to the end of the run")
      ->check(support::NonEmptyName(kFileName));
  app.add_option("--video", o->video,
                 "write the whole run as a video (by its extension, e.g. .mp4 or .mkv) at the display's 70.086 "
                 "frames per second with the sound, through Debian's ffmpeg")
      ->check(support::NonEmptyName(kFileName));
  app.add_option("--scale", o->scale, "the video's size: SCALE x 320 by SCALE x 240 (4:3)")
      ->check(support::DecimalNumber() & CLI::Range(1, 6))
      ->capture_default_str();
  app.add_option("--shot-scale", o->shotScale,
                 "with --png-dir: the shots at N x 320 by N x 240 (4:3) as the window shows them, not at the "
                 "display's own size; 1 keeps the display's own, as the window's --shot-scale 1")
      ->check(support::DecimalNumber() & CLI::Range(1, 6));
  app.add_flag("--every-frame", o->everyFrame, "with --png-dir: write every frame as frame-NNNNNN.png");
  app.add_flag("--no-vga", o->noVga, "a machine without mode 0x13");
  app.add_option("--heap", o->heapKib, "size of the heap in KiB")
      ->check(support::DecimalNumber() & CLI::Range(1u, kMaxHeapKib))
      ->capture_default_str();
  return support::ParseCommandLine(app, argc, argv, "introcap");
}

int Fail(int status, const std::string& error) {
  support::Say("introcap", error);
  return status;
}

// What the display shows now, at its own resolution, as the window shows
// it: blinking text and the cursor in their phase of the frame count.
void RenderScreen(pc::Machine& machine, uint64_t frames, hosts::Frame* frame) {
  hosts::ScreenState state;
  hosts::CaptureScreen(machine, frames, &state);
  hosts::RenderState(state, frame);
}

using Shot = hosts::ShotTime;

// The screen at the shot times: raw (--dump-dir) and as PNG (--png-dir).
class ShotOutputs : public hosts::DisplaySink, public hosts::TimedPart {
 public:
  // scale: 0 or 1 for PNGs at the display's own size (as the window's
  // --shot-scale 1), else N x 320 by N x 240.
  ShotOutputs(std::vector<Shot> shots, std::filesystem::path pngDir, std::filesystem::path dumpDir, int scale)
      : shots_(std::move(shots)), pngDir_(std::move(pngDir)), dumpDir_(std::move(dumpDir)), scale_(scale) {
    std::stable_sort(shots_.begin(), shots_.end(), [](const Shot& a, const Shot& b) { return a.time < b.time; });
  }
  void TakeFrame(pc::Machine&, pc::Ticks) override { ++scannedFrames_; }
  pc::Ticks NextTime() const override { return next_ < shots_.size() ? shots_[next_].time : pc::kNever; }
  void RunDue(pc::Machine& machine, pc::Ticks now) override {
    while (next_ < shots_.size() && shots_[next_].time <= now) Take(machine, Stem(shots_[next_++].milliseconds));
  }
  // After the run: the "end" shot, of the screen as the program left it.
  // False with *error when it could not be written.
  bool TakeAtEnd(pc::Machine& machine, std::string* error) {
    for (; next_ < shots_.size(); ++next_) {
      if (shots_[next_].time != pc::kNever) continue;  // a time the run did not reach
      try {
        Take(machine, "shot-end");
      } catch (const pc::MachineStop& stop) {
        *error = stop.reason;
        return false;
      }
    }
    return true;
  }

 private:
  static std::string Stem(long ms) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "shot-%06ld", ms);
    return stem;
  }
  void Take(pc::Machine& machine, const std::string& stem) {
    std::string error;
    if (!dumpDir_.empty() && !Dump(machine, dumpDir_ / stem, &error)) throw pc::MachineStop{kOutputStatus, error};
    if (!pngDir_.empty()) {
      hosts::Frame frame;
      RenderScreen(machine, scannedFrames_, &frame);
      if (scale_ > 1) hosts::ScaleToAspect(frame, 320 * scale_, 240 * scale_, &frame);
      support::RgbImage image{frame.width, frame.height, std::move(frame.rgb)};
      if (!support::WritePngRgb(pngDir_ / (std::string(stem) + ".png"), image, &error)) {
        throw pc::MachineStop{kOutputStatus, error};
      }
    }
  }
  // The display's memory as it is: text, or the frame buffer and the DAC.
  static bool Dump(pc::Machine& machine, const std::filesystem::path& stem, std::string* error) {
    pc::Memory& mem = machine.memory();
    const auto& dac = machine.vga().dac();
    auto named = [&](const char* extension) { return std::filesystem::path(stem.string() + extension); };
    if (machine.vga().mode() != pc::kModeGraphics) {
      return support::WriteFileAtomic(named(".text"), mem.View(pc::Linear(pc::TextMemory)), pc::kTextBufferBytes,
                                      error);
    }
    return support::WriteFileAtomic(named(".vga"), mem.View(pc::Linear(pc::VideoMemory)), pc::kFrameBufferBytes,
                                    error) &&
           support::WriteFileAtomic(named(".pal"), dac.data(), dac.size(), error);
  }

  std::vector<Shot> shots_;
  size_t next_ = 0;
  uint64_t scannedFrames_ = 0;
  std::filesystem::path pngDir_, dumpDir_;
  int scale_;
};

// Every frame into a video with its sound (--video) and/or as PNG files
// (--every-frame), with a progress line.
class FrameOutputs : public hosts::DisplaySink, public hosts::SoundSink {
 public:
  FrameOutputs(hosts::VideoWriter* video, int width, int height, const std::filesystem::path* pngDir,
               support::Progress* progress)
      : video_(video), width_(width), height_(height), pngDir_(pngDir), progress_(progress) {}

  void TakeFrame(pc::Machine& machine, pc::Ticks now) override {
    ++scannedFrames_;
    if (progress_) progress_->Update(static_cast<double>(now) / pc::kPitClockHz);
    if (frameIndex_ == 0) firstFrame_ = now;
    hosts::Frame frame;
    RenderScreen(machine, scannedFrames_, &frame);
    std::string error;
    if (pngDir_) {
      char name[32];
      std::snprintf(name, sizeof name, "frame-%06d.png", frameIndex_);
      support::RgbImage image{frame.width, frame.height, frame.rgb};
      if (!support::WritePngRgb(*pngDir_ / name, image, &error)) throw pc::MachineStop{kOutputStatus, error};
    }
    if (video_) {
      hosts::ScaleToAspect(frame, width_, height_, &frame);
      if (!video_->WriteFrame(frame.rgb, &error)) throw pc::MachineStop{kOutputStatus, error};
    }
    ++frameIndex_;
  }

  // The video's sound starts at its first frame. Until that is known the
  // sound waits (a frame comes every 14 ms; the sound is taken once a
  // second); a run without a frame gets it all.
  void TakeSound(const int16_t* samples, size_t count) override {
    uint64_t first = taken_;  // the chunk's first sample, counted from virtual time 0
    taken_ += count;
    if (!video_) return;
    if (frameIndex_ == 0 && !finished_) {
      pending_.insert(pending_.end(), samples, samples + count);
      return;
    }
    uint64_t skip = frameIndex_ == 0 ? 0 : pc::SamplesBefore(firstFrame_);
    if (!pending_.empty()) {
      uint64_t pendingFirst = first - pending_.size();
      if (!WriteFrom(pending_.data(), pending_.size(), pendingFirst, skip)) return;
      pending_.clear();
      pending_.shrink_to_fit();
    }
    WriteFrom(samples, count, first, skip);
  }
  std::string failure() const override { return error_; }
  // The run is over: no frame will come any more.
  void Finish() { finished_ = true; }

 private:
  // The samples from `skip` on, of `count` that begin at sample `first`.
  bool WriteFrom(const int16_t* samples, size_t count, uint64_t first, uint64_t skip) {
    size_t from = static_cast<size_t>(std::min<uint64_t>(count, skip > first ? skip - first : 0));
    return video_->WriteSound(samples + from, count - from, &error_);
  }

  hosts::VideoWriter* video_;
  int width_, height_;
  const std::filesystem::path* pngDir_;
  support::Progress* progress_;
  uint64_t scannedFrames_ = 0;
  int frameIndex_ = 0;
  pc::Ticks firstFrame_ = 0;
  uint64_t taken_ = 0;  // samples taken since virtual time 0
  std::vector<int16_t> pending_;
  bool finished_ = false;
  std::string error_;  // the first failure
};

// The sound into a WAV stream as it is taken.
class WavOutput : public hosts::SoundSink {
 public:
  explicit WavOutput(support::WavStream* wav) : wav_(wav) {}
  void TakeSound(const int16_t* samples, size_t count) override { wav_->Write(samples, count, &error_); }
  std::string failure() const override { return error_; }

 private:
  support::WavStream* wav_;
  std::string error_;
};

// The shot times, checked; false with the exit status in *status.
bool ParseShots(const CaptureOptions& o, std::vector<Shot>* shots, int* status) {
  if (o.shots.empty()) return true;
  if (o.pngDir.empty() && o.dumpDir.empty()) {
    *status = Fail(kUsageStatus, "--shots needs --png-dir or --dump-dir");
    return false;
  }
  std::string error;
  if (!hosts::ParseShotList(o.shots, shots, &error)) {
    *status = Fail(kUsageStatus, error);
    return false;
  }
  return true;
}

// The run, with its outputs open: the exit status.
class Capture {
 public:
  explicit Capture(const CaptureOptions& o) : o_(o) {}

  int Run() {
    std::vector<hosts::KeyEvent> keyEvents;
    std::vector<Shot> shots;
    std::string error;
    int status = 0;
    if (!hosts::ParseKeyScript(o_.keys, &keyEvents, &error)) return Fail(kUsageStatus, error);
    if (!ParseShots(o_, &shots, &status)) return status;
    if (o_.everyFrame && o_.pngDir.empty()) return Fail(kUsageStatus, "--every-frame needs --png-dir");
    if (o_.shotScale > 0 && o_.pngDir.empty()) return Fail(kUsageStatus, "--shot-scale needs --png-dir");
    if (!o_.wav.empty() && !support::CheckOutput(o_.wav, &error)) return Fail(kOutputStatus, error);
    for (const auto& [folder, option] : {std::pair{o_.pngDir, "--png-dir"}, std::pair{o_.dumpDir, "--dump-dir"}}) {
      if (!folder.empty() && !support::CheckOutputFolder(folder, option, &error)) return Fail(kOutputStatus, error);
    }
    std::filesystem::path runFolder;
    const auto dir = o_.dir.empty() ? std::nullopt : std::optional<std::filesystem::path>(o_.dir);
    if (int found = hosts::FindRunFolder("introcap", dir, &runFolder); found >= 0) return found;
    hosts::ScriptedKeys keys(std::move(keyEvents));
    ShotOutputs shotOutputs(std::move(shots), o_.pngDir, o_.dumpDir, o_.shotScale);
    if (!OpenOutputs(&status)) return status;
    // The run is expected to last until the last key given (the one that
    // ends it, as a rule) or --until.
    double expected = o_.keys.empty() ? o_.until
                                      : std::min(o_.until, static_cast<double>(keys.lastTime()) / pc::kPitClockHz);
    support::Progress progress(expected);
    const bool recordFrames = !o_.video.empty() || o_.everyFrame;
    FrameOutputs frames(o_.video.empty() ? nullptr : &videoWriter_, videoWidth(), videoHeight(),
                        o_.everyFrame ? &pngDir_ : nullptr, recordFrames ? &progress : nullptr);

    hosts::SoundFeed feed;
    if (wavOutput_) feed.AddSink(*wavOutput_);
    if (!o_.video.empty()) feed.AddSink(frames);
    hosts::VirtualPacer pacer(feed, kOutputStatus);
    hosts::SignalInput signals;
    hosts::StopAt stop(hosts::TicksFromSeconds(o_.until), kUntilStatus);
    hosts::ComposedHooks hooks(pacer);
    if (recordFrames) hooks.AddDisplay(frames);
    hooks.AddDisplay(shotOutputs);
    hooks.AddInput(signals);
    hooks.AddTimed(keys);
    hooks.AddTimed(shotOutputs);
    hooks.AddTimed(stop);

    pc::MachineConfig config;
    config.directory = runFolder;
    config.heapBytes = o_.heapKib * 1024;
    config.vga = !o_.noVga;
    pc::Machine machine(config, &hooks);
    hosts::IntroResult result = hosts::RunIntro(machine);
    progress.Finish();
    if (!result.message.empty()) support::Say("introcap", result.message);
    hosts::ExplainEnd(machine, result, "introcap");
    const bool endShotWritten = shotOutputs.TakeAtEnd(machine, &error);
    if (!endShotWritten) support::Say("introcap", error);
    frames.Finish();
    feed.Take(machine, machine.now());
    if (!CloseOutputs(result.message, &status)) return status;
    if (!endShotWritten) return kOutputStatus;
    if (int signal = hosts::StopSignal()) {
      // As ffmpeg does: what was captured is kept, and the status tells.
      std::fprintf(stderr, "introcap: stopped by %s at %.2f s of virtual time; the intro ended as by a key and the "
                   "files hold the run up to there\n", support::SignalName(signal).c_str(),
                   static_cast<double>(machine.now()) / pc::kPitClockHz);
      return 128 + signal;
    }
    return result.status;
  }

 private:
  int videoWidth() const { return 320 * o_.scale; }
  int videoHeight() const { return 240 * o_.scale; }

  // The sound is written as the run goes; a regular file appears when the
  // run is over (with what the run made, whatever ended it), and gets its
  // sizes then; a stream's header says 0xFFFFFFFF, as the run's length is
  // not known before it ends.
  bool OpenOutputs(int* status) {
    std::string error;
    if (!o_.wav.empty()) {
      if (wavFile_.Open(o_.wav, &error) && support::WavStream::Rewritable(wavFile_) &&
          pc::SamplesBefore(hosts::TicksFromSeconds(o_.until)) > support::WavStream::kMaxSamples) {
        // Known before the run: a file's sizes are 32-bit, and the run
        // could make more sound than they can count.
        *status = Fail(kUsageStatus, "--until " + FormatSeconds(o_.until) + " can make more sound than one WAV file holds (" +
                                         FormatSeconds(kMaxWavSeconds) + " s at " + std::to_string(pc::kSoundRate) +
                                         " Hz); give --until " + FormatSeconds(kMaxWavSeconds) +
                                         " or less, or stream it (--wav - or a FIFO), which has no such limit");
        return false;
      }
      if (!error.empty() ||
          !wavStream_.Begin(&wavFile_, pc::kSoundRate, support::WavStream::kUnknownLength, &error)) {
        // A signal while a FIFO waited for its reader.
        *status = hosts::StopSignal() ? 128 + hosts::StopSignal() : Fail(kOutputStatus, error);
        return false;
      }
      wavOutput_.emplace(&wavStream_);
    }
    if (!o_.video.empty() && !videoWriter_.Start(o_.video, videoWidth(), videoHeight(), &error)) {
      *status = Fail(kOutputStatus, error);
      return false;
    }
    pngDir_ = o_.pngDir;
    return true;
  }

  // The files finished: false with the exit status when one cannot be.
  // The failure that ended the run (`told`, said already) is not said again.
  bool CloseOutputs(const std::string& told, int* status) {
    auto fail = [&](const std::string& error) {
      *status = told.empty() || error.find(told) == std::string::npos ? Fail(kOutputStatus, error) : kOutputStatus;
      return false;
    };
    std::string error = wavOutput_ ? wavOutput_->failure() : std::string();
    if (!error.empty() || (wavOutput_ && (!wavStream_.Finish(&error) || !wavFile_.Commit(&error)))) return fail(error);
    // Frame k shows the display at its k-th retrace; the sound starts at
    // the first one, so that both run from the same moment.
    if (!o_.video.empty() && !videoWriter_.Finish(&error)) return fail(error);
    return true;
  }

  const CaptureOptions& o_;
  support::OutputFile wavFile_;
  support::WavStream wavStream_;
  std::optional<WavOutput> wavOutput_;
  hosts::VideoWriter videoWriter_;
  std::filesystem::path pngDir_;
};

}  // namespace

int main(int argc, char** argv) {
  hosts::InstallStopSignals();
  CaptureOptions options;
  if (int status = ParseOptions(argc, argv, &options); status >= 0) return status;
  return Capture(options).Run();
}
