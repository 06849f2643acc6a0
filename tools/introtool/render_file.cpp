#include "tools/introtool/render_file.h"

#include <cstdio>

#include "platform/sound/sound.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/progress.h"
#include "support/stop.h"
#include "support/wav.h"

namespace introtool {

namespace {

using support::kCannotWrite;

// How long a WAV file can be: its sizes are 32-bit.
constexpr double kMaxWavSeconds = static_cast<double>(support::WavStream::kMaxSamples) / pc::kSoundRate;

}  // namespace

RenderOptions WithLengthLimit(const std::vector<uint8_t>& plainModule, const std::string& name,
                              const RenderFileOptions& fileOptions) {
  RenderOptions options = fileOptions.render;
  if (fileOptions.maxSecondsGiven || options.seconds > 0 || options.loops <= 1) return options;
  RenderOptions onePass = options;
  onePass.loops = 1;
  onePass.soundLength = nullptr;
  // A first pass that reaches the limit is a song that never ends (or
  // plays longer than any render would by default): the limit stays.
  if (PlannedSeconds(plainModule, name, onePass) < options.maxSeconds) options.maxSeconds *= options.loops;
  return options;
}

std::string MessageTime(double seconds) {
  std::string t = support::Progress::FormatTime(seconds);
  if (t.size() > 2 && t.compare(t.size() - 2, 2, ".0") == 0) t.resize(t.size() - 2);
  return t;
}

RenderFileReport RenderToFile(const std::vector<uint8_t>& plainModule, const std::string& name,
                              const std::filesystem::path& out, const RenderFileOptions& fileOptions,
                              const std::function<void(double)>& progress) {
  RenderFileReport report;
  RenderOptions options = WithLengthLimit(plainModule, name, fileOptions);
  const bool wavOut = !fileOptions.raw && fileOptions.format == SoundFormat::kWav;
  if (wavOut && options.seconds <= 0 && options.maxSeconds > kMaxWavSeconds) {
    // Planned no further than a WAV goes: past that it is refused anyway.
    RenderOptions upToWavEnd = options;
    upToWavEnd.maxSeconds = kMaxWavSeconds + 1;
    double planned = PlannedSeconds(plainModule, name, upToWavEnd);
    if (planned > kMaxWavSeconds) {
      throw support::Failure(name + ": " + std::to_string(options.loops) + " passes play more than a WAV file holds (" + MessageTime(kMaxWavSeconds) +
                                 "); write FLAC (-o NAME.flac) or ask for fewer --loops",
                             support::kUsage);
    }
  }
  options.wantSound = !fileOptions.raw;
  options.wantMixed = fileOptions.raw;
  options.soundSink = nullptr;
  options.mixedSink = nullptr;
  options.soundLength = nullptr;
  double earlier = 0;
  options.progress = [&](double done) {
    if (progress) progress(earlier + done);
  };

  support::OutputFile file;
  std::string error;
  if (!file.Open(out, &error)) {
    support::ThrowIfStopRequested();  // a signal while a FIFO waited for its reader
    throw support::Failure(error, kCannotWrite);
  }

  // A failure thrown from here on, by the render or by a sink's write
  // (through the render, which then ends), leaves the output uncommitted.
  Gain gain(fileOptions.gainDb);
  RenderResult r;
  if (fileOptions.normalize && !fileOptions.raw) {
    // The first pass only finds the peak; none of its sound is kept.
    Gain measure(0.0);
    options.soundSink = [&](int16_t* s, size_t n) { measure.Apply(s, n); };
    r = RenderModule(plainModule, name, options);
    gain = Gain::ToPeak(measure.peak(), -1.0);
    earlier = r.seconds;
    ++report.passes;
  }
  support::WavStream wav;
  EncodedSoundWriter encoded;
  std::vector<uint8_t> bytes;  // one piece of the mixed values, little endian
  if (fileOptions.raw) {
    options.mixedSink = [&](const uint16_t* v, size_t n) {
      bytes.resize(n * 2);
      for (size_t i = 0; i < n; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(v[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(v[i] >> 8);
      }
      support::Require(file.Write(bytes.data(), bytes.size(), &error), error, kCannotWrite);
    };
  } else if (!wavOut) {
    if (!encoded.Begin(&file, fileOptions.format, pc::kSoundRate, &error)) {
      throw support::Failure(out.string() + ": " + error, kCannotWrite);
    }
    options.soundSink = [&](int16_t* s, size_t n) {
      gain.Apply(s, n);
      if (!encoded.Write(s, n, &error)) throw support::Failure(out.string() + ": " + error, kCannotWrite);
    };
  } else {
    // A file that can seek gets its header now and its sizes at the end;
    // a stream gets its header once the render knows its exact length,
    // just before the first sound (nothing is written to it when the
    // module is refused).
    auto begin = [&](uint64_t samples) {
      support::Require(wav.Begin(&file, pc::kSoundRate, samples, &error), error, kCannotWrite);
    };
    if (support::WavStream::Rewritable(file)) {
      begin(support::WavStream::kUnknownLength);
    } else {
      options.soundLength = begin;
    }
    options.soundSink = [&](int16_t* s, size_t n) {
      gain.Apply(s, n);
      support::Require(wav.Write(s, n, &error), error, kCannotWrite);
    };
  }
  r = RenderModule(plainModule, name, options);
  ++report.passes;
  if (wavOut && !wav.Finish(&error)) throw support::Failure(out.string() + ": " + error, kCannotWrite);
  if (!fileOptions.raw && !wavOut && !encoded.Finish(&error)) {
    throw support::Failure(out.string() + ": " + error, kCannotWrite);
  }
  support::Require(file.Commit(&error), error, kCannotWrite);

  report.seconds = r.seconds;
  report.cutBySeconds = r.cut && options.seconds > 0;
  if (r.cut && options.seconds <= 0) {
    report.notes.push_back("render stopped at the " + MessageTime(options.maxSeconds) +
                           " limit before the song's end; raise --max-seconds");
  }
  if (gain.clipped() > 0) {
    char text[160];
    std::snprintf(text, sizeof text, "warning: %llu samples clipped at a gain of %+.1f dB; lower --gain or use --normalize",
                  static_cast<unsigned long long>(gain.clipped()), gain.db());
    report.notes.push_back(text);
  }
  if (!fileOptions.raw) {
    char text[96];
    if (gain.peak() == 0) {
      std::snprintf(text, sizeof text, ", silent");
    } else {
      std::snprintf(text, sizeof text, ", peak %.1f dBFS", PeakDbfs(gain.peak()));
    }
    report.level = text;
    if (fileOptions.normalize || fileOptions.gainDb != 0) {
      std::snprintf(text, sizeof text, " (gain %+.1f dB)", gain.db());
      report.level += text;
    }
  }
  return report;
}

}  // namespace introtool
