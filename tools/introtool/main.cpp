// introtool: the intro's module and asset commands, sharing the intro's own
// code: the module file's scrambling, the loader, the player.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "intro_files/module_form.h"
#include "intro_files/scroll_text.h"
#include "intro_files/session.h"
#include "intro_files/sound_devices.h"
#include "platform/sound/sound.h"
#include "player/loader/loader.h"
#include "player/loader/scramble.h"
#include "support/cli.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/printable.h"
#include "support/progress.h"
#include "support/stop.h"
#include "support/wav.h"
#include "tools/compose/compose.h"
#include "tools/introtool/child_pool.h"
#include "tools/introtool/module_info.h"
#include "tools/introtool/play.h"
#include "tools/introtool/render.h"
#include "tools/introtool/render_batch.h"
#include "tools/introtool/render_file.h"

namespace {

using support::Failure;
using support::kBadInput;
using support::kCannotWrite;
using support::kUsage;
using support::Require;

// Messages quote file names and input (a score's line, a text's character):
// each is one line with what is not printable escaped, as in every program.
void Say(const std::string& message) { support::Say("introtool", message); }

// The most a score can sensibly take: a score is a few hundred lines.
constexpr size_t kMaxScoreBytes = 1 << 20;

std::vector<uint8_t> Read(const std::string& path, size_t maxBytes) {
  std::vector<uint8_t> bytes;
  std::string error;
  Require(support::ReadWholeFile(path, &bytes, &error, maxBytes), error);
  return bytes;
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string error;
  Require(support::WriteFileAtomic(path, bytes.data(), bytes.size(), &error), error, kCannotWrite);
}

// --plain of info and render: set by the flag itself, since the way from
// render's options to ReadPlain carries --scrambled alone.
bool forcePlain = false;

std::string ByteCount(size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// The plain form of FILE. Without --scrambled or --plain the form is judged
// from the bytes, and whatever is not a module is refused by name; the two
// flags take the file in that form for a module the judgement gets wrong.
// *form, when asked for, says which form was taken, for info's report.
std::vector<uint8_t> ReadPlain(const std::string& path, bool scrambled, std::string* form = nullptr) {
  std::vector<uint8_t> bytes = Read(path, intro_files::kMaxModuleBytes);
  intro_files::ModuleFile found = intro_files::DetectModuleForm(bytes);
  const std::string kStored = "stored (bytes 1 to 6400 scrambled)";
  if (!scrambled && !forcePlain) {
    if (!intro_files::IsModule(found.form)) throw Failure(intro_files::ModuleFileMessage(path, found));
    if (form) *form = intro_files::IsStored(found.form) ? kStored : "plain";
    return std::move(found.plain);
  }
  std::string looks = intro_files::IsModule(found.form) || found.form == intro_files::ModuleForm::kOtherFormat
                          ? "it looks like " + found.name
                          : "it does not look like a module: " + found.why;
  if (scrambled) {
    if (bytes.size() <= player::kScrambledEnd) {
      throw Failure(path + ": too short for the stored form (" + ByteCount(bytes.size()) +
                    "; the stored form scrambles bytes 1 to 6400, so it has at least 6401)");
    }
    std::vector<uint8_t> plain = intro_files::ToggleBytes(bytes, false, path);
    if (form) *form = kStored + ", as --scrambled says" + (intro_files::IsStored(found.form) ? "" : " (" + looks + ")");
    return plain;
  }
  if (bytes.size() < player::kLayout15.patterns) {
    throw Failure(path + ": too short to be a module (" + ByteCount(bytes.size()) +
                  "; a module's header alone is 1084 bytes, 600 in the old 15-sample layout)");
  }
  if (form) {
    bool plainModule = found.form == intro_files::ModuleForm::kPlain31 || found.form == intro_files::ModuleForm::kPlain15;
    *form = std::string("plain, as --plain says") + (plainModule ? "" : " (" + looks + ")");
  }
  return bytes;
}

int Toggle(const std::string& file) {
  std::vector<uint8_t> bytes = Read(file, intro_files::kMaxModuleBytes);
  // Only a module is toggled: scrambling anything else would make neither
  // form of a module of it.
  intro_files::ModuleFile found = intro_files::DetectModuleForm(bytes);
  if (!intro_files::IsModule(found.form)) throw Failure(intro_files::ModuleFileMessage(file, found));
  if (bytes.size() <= player::kScrambledEnd) {
    throw Failure(file + ": " + found.name + " of " + ByteCount(bytes.size()) +
                  ", too short to toggle: the stored form scrambles bytes 1 to 6400, so it needs at least 6401 "
                  "(introtool pack pads a shorter module)");
  }
  Write(file, intro_files::ToggleBytes(bytes, false, file));
  return 0;
}

int Info(const std::string& file, bool scrambled) {
  std::string form;
  std::vector<uint8_t> plain = ReadPlain(file, scrambled, &form);
  introtool::ModuleInfo info = introtool::DescribeModule(plain, file);
  info.form = form;
  std::fputs(introtool::FormatModuleInfo(info).c_str(), stdout);
  return 0;
}

int Pack(const std::string& file, const std::string& out) {
  std::vector<uint8_t> bytes = Read(file, intro_files::kMaxModuleBytes);
  bool alreadyStored = false;
  std::vector<uint8_t> stored = intro_files::PackModule(bytes, file, &alreadyStored);
  if (alreadyStored) {
    Say(file + " is already in the stored form; " + out + " gets the same");
  }
  Write(out, stored);
  return 0;
}

struct RenderArgs {
  std::vector<std::string> files;
  bool scrambled = false;
  std::string device = intro_files::DefaultDeviceName();
  double seconds = 0;
  int loops = 1;
  double maxSeconds = introtool::kDefaultMaxSeconds;
  bool maxSecondsGiven = false;
  std::string output, wav, raw;  // the one output: -o, --wav or --raw
  std::string format;    // --format: the format of -o or of the --out-dir files
  bool rawFlag = false;  // with outDir: NAME.raw
  std::string outDir;
  int jobs = 0;  // 0: one per processor
  double gainDb = 0;
  bool gainGiven = false;
  bool normalize = false;
};

int Render(const RenderArgs& a) {
  auto usage = [](const std::string& message) { return Failure(message, kUsage); };
  introtool::RenderFileOptions options;
  options.render.device = intro_files::ParseDevice(a.device);
  options.render.seconds = a.seconds;
  options.render.loops = a.loops;
  options.render.maxSeconds = a.maxSeconds;
  options.maxSecondsGiven = a.maxSecondsGiven;
  options.gainDb = a.gainDb;
  options.normalize = a.normalize;
  // The format, told by --format or the output's extension, before any work.
  if (!a.format.empty() && a.output.empty() && a.outDir.empty()) {
    throw usage("--format goes with -o OUT or --out-dir DIR");
  }
  if (!a.format.empty()) {
    introtool::SoundFormatForExtension(a.format, &options.format);  // checked by the parser
  } else if (!a.output.empty()) {
    std::string error;
    if (!introtool::SoundFormatForPath(a.output, &options.format, &error)) throw usage(error);
  }

  if (!a.outDir.empty()) {
    if (!a.wav.empty() || !a.output.empty()) {
      throw usage(std::string(a.wav.empty() ? "-o" : "--wav") +
                  " writes one module; with --out-dir each goes to DIR/NAME.wav (NAME.EXT with --format EXT, "
                  "NAME.raw with --raw)");
    }
    if (a.rawFlag && (a.gainGiven || a.normalize)) throw usage("--gain and --normalize scale the sound, not --raw");
    if (a.rawFlag && !a.format.empty()) {
      throw usage("--raw and --format do not go together: --raw writes the mixed values, not sound");
    }
    for (const std::string& f : a.files) {
      if (f == "-") throw usage("with --out-dir, give module files (standard input has no name to write under)");
    }
    introtool::BatchOptions batch;
    batch.files = a.files;
    batch.outDir = a.outDir;
    batch.jobs = a.jobs > 0 ? a.jobs : introtool::AvailableProcessors();
    options.raw = a.rawFlag;
    // A batch renders on one processor a job (no sound thread): the jobs
    // are what spreads it over the processors.
    batch.render = options;
    bool scrambled = a.scrambled;
    return introtool::RenderBatch(batch, [scrambled](const std::string& file) { return ReadPlain(file, scrambled); });
  }
  if (a.files.size() != 1) throw usage("render writes one module with -o, --wav or --raw; for several, give --out-dir DIR");
  if (a.output.empty() && a.wav.empty() && a.raw.empty()) {
    throw usage("render needs an output: -o OUT (its format by its extension: " + introtool::SoundFormatList() +
                "), --wav OUT or --raw OUT");
  }
  const std::string& file = a.files[0];
  const std::string& out = !a.output.empty() ? a.output : a.wav.empty() ? a.raw : a.wav;
  options.raw = !a.raw.empty();
  // The sound on threads beside the machine's, as many as the device's
  // sound wants (the speaker's two) when there are processors for them.
  int wanted = intro_files::SoundDeviceFor(options.render.device).soundThreads;
  options.render.soundThreads = std::clamp(introtool::AvailableProcessors() - 1, 0, wanted);
  std::vector<uint8_t> plain = ReadPlain(file, a.scrambled);
  std::string error;
  Require(support::CheckOutput(out, &error), error, kCannotWrite);

  // --normalize renders twice: once for the peak, once with the gain that
  // brings it to -1 dBFS. The progress line counts both.
  int runs = introtool::RenderRuns(options);
  double total = 0;
  if (isatty(STDERR_FILENO)) {
    try {
      total = runs * introtool::PlannedSeconds(plain, file, introtool::WithLengthLimit(plain, file, options));
    } catch (const Failure&) {
      // The render itself tells.
    }
  }
  support::Progress progress(total);
  auto started = std::chrono::steady_clock::now();
  // A failure ends the progress line (its destructor) before main tells it.
  introtool::RenderFileReport r =
      introtool::RenderToFile(plain, file, out, options, [&](double done) { progress.Update(done); });
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  progress.Finish();
  if (r.cutBySeconds) {
    std::fprintf(stderr, "introtool: render stopped at %s (--seconds) before the song's end\n",
                 introtool::MessageTime(r.seconds).c_str());
  }
  for (const std::string& note : r.notes) Say(note);
  // The length as info and play show it, and in seconds.
  std::fprintf(stderr, "rendered %s (%.2f s) in %.2f s (%.0fx real time)%s\n",
               support::Progress::FormatTime(r.seconds).c_str(), r.seconds, wall,
               wall > 0 ? runs * r.seconds / wall : 0.0, r.level.c_str());
  return 0;
}

// Plays modules live (tools/introtool/play.h). A stopping signal (Ctrl+C,
// SIGTERM) ends the process by that same signal once the sound device and
// the terminal are closed, not with a status of its own: a shell then knows
// the command was interrupted and stops a loop over files, and reports 130
// for Ctrl+C. The last song's end, q and Esc exit 0; 1 when some file
// could not be played.
struct PlayArgs {
  std::vector<std::string> files;
  std::string device = intro_files::DefaultDeviceName();
  int loops = 1;
  double gainDb = 0;
  bool normalize = false;
};

int Play(const PlayArgs& a) {
  introtool::PlayOptions options;
  options.device = intro_files::ParseDevice(a.device);
  options.loops = a.loops;
  options.gainDb = a.gainDb;
  options.normalize = a.normalize;
  introtool::PlayReport report =
      introtool::PlayModules(a.files, [](const std::string& file) { return ReadPlain(file, false); }, options);
  if (int signal = report.signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return 128 + signal;
  }
  if (report.refused > 0) {
    Say(std::to_string(report.refused) + " of " + std::to_string(a.files.size()) + " files could not be played");
    return kBadInput;
  }
  return 0;
}

int Compose(const std::string& score, const std::string& out) {
  std::vector<uint8_t> text = Read(score, kMaxScoreBytes);
  std::vector<uint8_t> module = compose::ComposeModule(std::string(text.begin(), text.end()), score);
  if (uint8_t r = intro_files::LoadResult(module)) {
    throw Failure(score + ": the module it makes is refused by the intro's loader (LoadModule result " +
                  std::to_string(r) + ")");
  }
  Write(out, module);
  return 0;
}

int EncodeText(const std::string& file, const std::string& out) {
  std::vector<uint8_t> text = Read(file, intro_files::kMaxTextBytes);
  std::string plain(text.begin(), text.end());
  std::vector<uint8_t> encoded = intro_files::EncodeScrollText(plain, file);
  for (const std::string& w : intro_files::ScrollTextWarnings(plain)) {
    Say(file + ": warning: " + w);
  }
  Write(out, encoded);
  return 0;
}

int ListDevices() {
  for (const intro_files::SoundDevice& d : intro_files::SoundDevices()) {
    std::printf("%s\t%s\t%s\n", intro_files::ExampleName(d).c_str(), d.label, intro_files::DeviceHelp(d).c_str());
  }
  return 0;
}

// What info, decode-text and devices print must have reached standard
// output: a full disk or a closed pipe is a failure, not silence.
int CheckedStdout(int status) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  int error = errno;
  std::fprintf(stderr, "introtool: cannot write standard output: %s; give it a file or pipe that takes it\n",
               std::strerror(error ? error : EIO));
  return status == 0 ? kCannotWrite : status;
}

int DecodeText(const std::string& file) {
  std::vector<uint8_t> bytes = Read(file, intro_files::kMaxTextBytes);
  // To a terminal, bytes outside the font are escaped; to a file or pipe
  // they are passed on as they are.
  std::string text = intro_files::DecodeScrollText(bytes);
  if (isatty(STDOUT_FILENO)) text = support::Printable(text);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

// render's --raw takes the file to write, but with --out-dir it is a flag:
// each module goes to DIR/NAME.raw. So that `render a.mod --raw b.mod
// --out-dir d` reads b.mod as a module, --raw becomes a flag of its own
// before the command line is parsed when --out-dir is given.
constexpr const char* kRawFlag = "--raw-into-out-dir";
std::vector<std::string> RawAsFlag(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  bool outDir = false;
  for (const std::string& a : args) outDir = outDir || a == "--out-dir" || a.rfind("--out-dir=", 0) == 0;
  if (argc > 1 && args[1] == "render" && outDir) {
    for (std::string& a : args) {
      if (a == "--raw") a = kRawFlag;
    }
  }
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"introtool: the intro's module commands. A module is 'plain' as trackers write it, 'stored' "
               "(scrambled) as the intro keeps it on disk under the name mod."};
  app.require_subcommand(1);
  support::SetConventions(app, "introtool");

  std::string file, out;
  bool scrambled = false;

  auto* toggle = app.add_subcommand("toggle", "turn a module from one form into the other (plain <-> stored), in place");
  toggle->add_option("FILE", file, "the module file, plain or stored")->required();

  auto* info = app.add_subcommand("info", "describe a module and warn of what this player plays differently");
  info->add_option("FILE", file, "the module file, plain or stored (told from its bytes)")->required();
  info->add_flag("--plain", forcePlain, "take FILE as a plain module, whatever it looks like")
      ->excludes(info->add_flag("--scrambled", scrambled, "take FILE as a stored module, whatever it looks like"));

  auto* pack = app.add_subcommand("pack", "write the stored form of a module, after checking that it loads");
  pack->add_option("FILE", file, "the module, plain (or already stored)")->required();
  pack->add_option("OUT", out, "the stored module to write (name it mod for the intro)")->required();

  auto* render = app.add_subcommand(
      "render", "play a module with this player on the emulated PC into a file; or many modules at once into a "
                "folder, N at a time (--out-dir)");
  RenderArgs ra;
  render->add_option("FILE", ra.files, "the module file (with --out-dir: one or more)")->required();
  render->add_flag("--plain", forcePlain, "take FILE as a plain module, whatever it looks like")
      ->excludes(render->add_flag("--scrambled", ra.scrambled, "take FILE as a stored module, whatever it looks like"));
  render->add_option("--device", ra.device, intro_files::DeviceChoices())->capture_default_str();
  auto* secondsOption = render->add_option("--seconds", ra.seconds, "render this many seconds, to the last timer interrupt in them")
                            ->check(support::DecimalNumber())
                            ->check(CLI::Range(0.001, 36000.0));
  render->add_option("--loops", ra.loops,
                     "play N passes of the song (1 to 1000, default 1), each up to the --max-seconds default "
                     "unless --max-seconds is given")
      ->type_name("N")
      ->check(support::DecimalNumber())
      ->transform(support::LeadingZerosAsDecimal())
      ->check(CLI::Range(1, 1000))
      ->excludes(secondsOption);
  auto* maxSecondsOption =
      render->add_option("--max-seconds", ra.maxSeconds,
                         "playing to the song's end, stop after this many seconds at most (default 1800, for a "
                         "song that never ends; given, it holds for all --loops together)")
          ->check(support::DecimalNumber())
          ->check(CLI::Range(0.001, 36000.0))
          ->excludes(secondsOption);
  auto* outputOption =
      render->add_option("-o,--output", ra.output,
                         "write the device's sound, 16-bit mono at " + std::to_string(pc::kSoundRate) +
                             " Hz, in the format its extension names: " + introtool::SoundFormatList() +
                             " (WAV for - and a name without one)")
          ->type_name("OUT");
  auto* wavOption = render->add_option(
      "--wav", ra.wav, "write the device's sound as a WAV, 16-bit mono at " + std::to_string(pc::kSoundRate) + " Hz");
  wavOption->excludes(outputOption);
  auto* rawOption = render->add_option(
      "--raw", ra.raw,
      "write the mixed value of every timer interrupt, 16-bit little endian (with --out-dir a flag: NAME.raw)");
  wavOption->excludes(rawOption);
  outputOption->excludes(rawOption);
  render->add_option("--format", ra.format,
                         "the sound's format, one of " + introtool::SoundFormatList() +
                             ": of the --out-dir files (NAME.EXT), or of -o whatever its name")
          ->type_name("EXT")
          ->check(CLI::Validator(
              [](std::string& text) -> std::string {
                introtool::SoundFormat f;
                return introtool::SoundFormatForExtension(text, &f)
                           ? std::string()
                           : "render cannot write " + text + " files; --format takes " + introtool::SoundFormatList();
              },
              ""))
          ->excludes(wavOption)
          ->excludes(rawOption);
  // With --out-dir, --raw is this flag (see RawAsFlag below).
  auto* rawFlagOption = render->add_flag(kRawFlag, ra.rawFlag)->group("");
  auto* outDirOption = render->add_option(
      "--out-dir", ra.outDir,
      "render every FILE into DIR/NAME.wav (NAME.EXT with --format EXT, NAME.raw with --raw), NAME being the file's "
      "name less its extension")
      ->type_name("DIR");
  outDirOption->excludes(wavOption);
  outDirOption->excludes(outputOption);
  rawFlagOption->needs(outDirOption);
  render->add_option("-j,--jobs", ra.jobs, "with --out-dir: render N modules at once (default: one per processor)")
      ->type_name("N")
      ->check(support::DecimalNumber())
      ->transform(support::LeadingZerosAsDecimal())
      ->check(CLI::Range(1, 4096))
      ->needs(outDirOption);
  auto* gainOption =
      render->add_option("--gain", ra.gainDb, "scale the sound by this many dB (-40 to 40), saturating at 16 bits (not --raw)")
          ->check(support::DecimalNumber())
          ->check(CLI::Range(-40.0, 40.0))
          ->excludes(rawOption);
  render->add_flag("--normalize", ra.normalize, "scale the sound so that its peak lies at -1 dBFS (renders twice; not --raw)")
      ->excludes(rawOption)
      ->excludes(gainOption);

  auto* play = app.add_subcommand("play", "play modules live through the sound card, one after the other");
  play->footer(std::string("On a terminal a status line shows the file (n/N), position / song length, pattern, row, "
                           "speed and tick rate, time / total, the four channels' levels (x: muted), the gain; the "
                           "keys: ") +
               introtool::kPlayKeys +
               ". Without a terminal, a line a file. Status: 0 when played (or stopped by q), 1 when a file could "
               "not be played (the others are), 64 for a bad option, 69 without a sound device; Ctrl+C and the "
               "other stopping signals end it by that signal.");
  PlayArgs pa;
  play->add_option("FILE", pa.files, "the module files, plain or stored")->required();
  play->add_option("--device", pa.device, intro_files::DeviceChoices())->capture_default_str();
  play->add_option("--loops", pa.loops, "play N passes of each song (1 to 1000, default 1)")
      ->type_name("N")
      ->check(support::DecimalNumber())
      ->transform(support::LeadingZerosAsDecimal())
      ->check(CLI::Range(1, 1000));
  auto* playGain = play->add_option("--gain", pa.gainDb,
                                    "scale the sound by this many dB (-40 to 40), saturating at 16 bits; + and - "
                                    "change it by 1 dB while it plays")
                       ->type_name("DB")
                       ->check(support::DecimalNumber())
                       ->check(CLI::Range(-40.0, 40.0));
  play->add_flag("--normalize", pa.normalize,
                 "bring each song's peak to -1 dBFS, found by rendering it first (+ and - change the gain from there)")
      ->excludes(playGain);

  auto* composeCommand = app.add_subcommand("compose", "make a plain module from a score (see music/README.md)");
  composeCommand->add_option("SCORE", file, "the score")->required();
  composeCommand->add_option("OUT", out, "the plain module to write")->required();

  auto* encode = app.add_subcommand("encode-text", "encode a scroll text (A-Z without Q, 0-9, . ! , - space) as quirn");
  encode->add_option("TEXT", file, "the plain text file")->required();
  encode->add_option("OUT", out, "the file to write (quirn)")->required();
  auto* decode = app.add_subcommand("decode-text", "print the text that a scroll-text file shows");
  decode->add_option("FILE", file, "the encoded file (quirn)")->required();

  auto* devicesCommand = app.add_subcommand(
      "devices", "list the sound devices render and play take, one a line: a name to give --device, what it is, "
                 "and the names it takes (separated by tabs)");

  std::string names;
  bool known = false;
  for (const CLI::App* sub : app.get_subcommands({})) {
    names += (names.empty() ? "" : ", ") + sub->get_name();
    known = known || (argc > 1 && sub->get_name() == argv[1]);
  }
  if (argc > 1 && argv[1][0] != '-' && !known) {
    std::fprintf(stderr, "introtool: unknown command '%s'; the commands are %s (see introtool --help)\n",
                 support::Printable(argv[1]).c_str(), names.c_str());
    return kUsage;
  }
  std::vector<std::string> args = RawAsFlag(argc, argv);
  std::vector<char*> argvRaw;
  for (std::string& arg : args) argvRaw.push_back(arg.data());
  argvRaw.push_back(nullptr);
  if (int status = support::ParseCommandLine(app, argc, argvRaw.data(), "introtool", {{kRawFlag, "--raw"}}); status >= 0) return status;
  // Play takes the signals itself, to stop the sound at once.
  if (!*play) support::InstallStopHandlers();
  try {
    if (*toggle) return Toggle(file);
    if (*info) return CheckedStdout(Info(file, scrambled));
    if (*pack) return Pack(file, out);
    if (*render) {
      ra.gainGiven = gainOption->count() > 0;
      ra.maxSecondsGiven = maxSecondsOption->count() > 0;
      return Render(ra);
    }
    if (*play) return Play(pa);
    if (*composeCommand) return Compose(file, out);
    if (*encode) return EncodeText(file, out);
    if (*decode) return CheckedStdout(DecodeText(file));
    if (*devicesCommand) return CheckedStdout(ListDevices());
  } catch (const Failure& e) {
    // A bad option and a missing sound device are told as they came;
    // everything else may quote input, and is escaped.
    Say(e.what());
    return e.status();
  } catch (const support::Stopped& e) {
    std::fprintf(stderr, "introtool: %s; nothing was written\n", e.what());
    return 128 + e.signal;
  } catch (const std::exception& e) {
    // support's own exceptions (a work folder that cannot be made).
    Say(e.what());
    return kBadInput;
  }
  return kUsage;
}
