// introtool: the intro's module and asset commands, sharing the intro's own
// code: the module file's scrambling, the loader, the player.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>

#include "support/cli.h"
#include "support/files.h"
#include "support/printable.h"
#include "tools/compose/compose.h"
#include "support/wav.h"
#include "platform/sound/sound.h"
#include "player/loader/loader.h"
#include "tools/introtool/module_info.h"
#include "tools/introtool/render.h"
#include "tools/introtool/scroll_text.h"
#include "tools/introtool/session.h"

namespace {

constexpr int kBadInput = 1;
constexpr int kUsage = 64;

int Fail(const std::string& message) {
  std::fprintf(stderr, "introtool: %s\n", message.c_str());
  return kBadInput;
}

// An output that cannot be written (EX_IOERR, as introcap uses).
constexpr int kCannotWrite = 74;
int FailWrite(const std::string& message) {
  std::fprintf(stderr, "introtool: %s\n", message.c_str());
  return kCannotWrite;
}

bool Read(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  return support::ReadWholeFile(path, bytes, error);
}

// The plain form of FILE, unscrambling a stored one.
bool ReadPlain(const std::string& path, bool scrambled, std::vector<uint8_t>* plain, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!Read(path, &bytes, error)) return false;
  if (!scrambled) {
    *plain = std::move(bytes);
    return true;
  }
  if (!introtool::ToggleBytes(bytes, false, plain, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

int Toggle(const std::string& file) {
  std::vector<uint8_t> bytes, other;
  std::string error;
  if (!Read(file, &bytes, &error)) return Fail(error);
  if (!introtool::ToggleBytes(bytes, false, &other, &error)) return Fail(file + ": " + error);
  if (!support::WriteFileAtomic(file, other.data(), other.size(), &error)) return Fail(error);
  return 0;
}

int Info(const std::string& file, bool scrambled) {
  std::vector<uint8_t> plain;
  std::string error;
  if (!ReadPlain(file, scrambled, &plain, &error)) return Fail(error);
  introtool::ModuleInfo info;
  if (!introtool::DescribeModule(plain, &info, &error)) return Fail(file + ": " + error);
  std::fputs(introtool::FormatModuleInfo(info).c_str(), stdout);
  return 0;
}

int Pack(const std::string& file, const std::string& out) {
  std::vector<uint8_t> plain, stored;
  std::string error;
  if (!Read(file, &plain, &error)) return Fail(error);
  if (uint8_t r = introtool::LoadResult(plain)) {
    return Fail(file + ": the intro's loader refuses it (LoadModule result " + std::to_string(r) + "); see introtool info");
  }
  if (!introtool::ToggleBytes(plain, true, &stored, &error)) return Fail(file + ": " + error);
  if (!support::WriteFileAtomic(out, stored.data(), stored.size(), &error)) return Fail(error);
  return 0;
}

int Render(const std::string& file, bool scrambled, const std::string& deviceText, double seconds, int loops,
           const std::string& wav, const std::string& raw) {
  introtool::RenderOptions options;
  std::string error;
  if (!introtool::ParseDevice(deviceText, &options.device, &error)) return Fail(error);
  if (wav.empty() == raw.empty()) return Fail("render needs one of --wav OUT or --raw OUT");
  std::vector<uint8_t> plain;
  if (!ReadPlain(file, scrambled, &plain, &error)) return Fail(error);
  options.seconds = seconds;
  options.loops = loops;
  options.wantSound = !wav.empty();
  options.wantMixed = !raw.empty();
  bool terminal = isatty(STDERR_FILENO);
  if (terminal) {
    options.progress = [](double done) {
      int width = 40, filled = static_cast<int>(done * width);
      std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                   std::string(static_cast<size_t>(width - filled), ' ').c_str(), static_cast<int>(done * 100));
    };
  }
  auto started = std::chrono::steady_clock::now();
  introtool::RenderResult r = introtool::RenderModule(plain, options);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (terminal) std::fputs("\n", stderr);
  if (!r.error.empty()) return Fail(file + ": " + r.error);
  if (!wav.empty()) {
    if (!support::WriteWav(wav, r.sound, pc::kSoundRate, &error)) return Fail(error);
  } else {
    std::vector<uint8_t> bytes;
    bytes.reserve(r.mixed.size() * 2);
    for (uint16_t v : r.mixed) {
      bytes.push_back(static_cast<uint8_t>(v));
      bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    if (!support::WriteFileAtomic(raw, bytes.data(), bytes.size(), &error)) return Fail(error);
  }
  std::fprintf(stderr, "rendered %.2f s in %.2f s (%.0fx real time)\n", r.seconds, wall,
               wall > 0 ? r.seconds / wall : 0.0);
  return 0;
}

int Compose(const std::string& score, const std::string& out) {
  std::vector<uint8_t> text, module;
  std::string error;
  if (!Read(score, &text, &error)) return Fail(error);
  if (!compose::ComposeModule(std::string(text.begin(), text.end()), score, &module, &error)) return Fail(error);
  if (uint8_t r = introtool::LoadResult(module)) {
    return Fail(score + ": the module it makes is refused by the intro's loader (LoadModule result " +
                std::to_string(r) + ")");
  }
  if (!support::WriteFileAtomic(out, module.data(), module.size(), &error)) return FailWrite(error);
  return 0;
}

int EncodeText(const std::string& file, const std::string& out) {
  std::vector<uint8_t> text, encoded;
  std::string error;
  if (!Read(file, &text, &error)) return Fail(error);
  std::string plain(text.begin(), text.end());
  if (!introtool::EncodeScrollText(plain, &encoded, &error)) return Fail(file + ": " + error);
  for (const std::string& w : introtool::ScrollTextWarnings(plain)) {
    std::fprintf(stderr, "introtool: %s: warning: %s\n", file.c_str(), w.c_str());
  }
  if (!support::WriteFileAtomic(out, encoded.data(), encoded.size(), &error)) return FailWrite(error);
  return 0;
}

int DecodeText(const std::string& file) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!Read(file, &bytes, &error)) return Fail(error);
  // To a terminal, bytes outside the font are escaped; to a file or pipe
  // they are passed on as they are.
  std::string text = introtool::DecodeScrollText(bytes);
  if (isatty(STDOUT_FILENO)) text = support::Printable(text);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"introtool: the intro's module commands. A module is 'plain' as trackers write it, 'stored' "
               "(scrambled) as the intro keeps it on disk under the name mod."};
  app.require_subcommand(1);
  support::SetConventions(app, "introtool");

  std::string file, out, device = "sb", wav, raw;
  bool scrambled = false;
  double seconds = 0;
  int loops = 1;

  auto* toggle = app.add_subcommand("toggle", "turn FILE from one form into the other (plain <-> stored), in place");
  toggle->add_option("FILE", file, "the module file")->required();

  auto* info = app.add_subcommand("info", "describe a module and warn of what this player plays differently");
  info->add_option("FILE", file, "the module file")->required();
  info->add_flag("--scrambled", scrambled, "FILE is in the stored form");

  auto* pack = app.add_subcommand("pack", "write the stored form of a plain module, after checking that it loads");
  pack->add_option("FILE", file, "the plain module")->required();
  pack->add_option("OUT", out, "the stored module to write (name it mod for the intro)")->required();

  auto* render = app.add_subcommand("render", "play a module with this player on the emulated PC into a file");
  render->add_option("FILE", file, "the module file")->required();
  render->add_flag("--scrambled", scrambled, "FILE is in the stored form");
  render->add_option("--device", device, "sb, speaker, dac:PORT or lpt:BASE")->capture_default_str();
  auto* secondsOption = render->add_option("--seconds", seconds, "render this many seconds")->check(CLI::Range(0.001, 36000.0));
  render->add_option("--loops", loops, "stop when the song has wrapped to its start this often (default 1)")
      ->check(CLI::Range(1, 1000))
      ->excludes(secondsOption);
  render->add_option("--wav", wav, "write the device's sound, 16-bit mono at 48000 Hz");
  render->add_option("--raw", raw, "write the mixed value of every timer interrupt, 16-bit little endian");

  auto* composeCommand = app.add_subcommand("compose", "make a plain module from a score (see music/README.md)");
  composeCommand->add_option("SCORE", file, "the score")->required();
  composeCommand->add_option("OUT", out, "the plain module to write")->required();

  auto* encode = app.add_subcommand("encode-text", "encode a scroll text (A-Z without Q, 0-9, . ! , - space) as quirn");
  encode->add_option("TEXT", file, "the plain text file")->required();
  encode->add_option("OUT", out, "the file to write (quirn)")->required();
  auto* decode = app.add_subcommand("decode-text", "print the text that a scroll-text file shows");
  decode->add_option("FILE", file, "the encoded file (quirn)")->required();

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
  if (int status = support::ParseCommandLine(app, argc, argv, "introtool"); status >= 0) return status;
  try {
    if (*toggle) return Toggle(file);
    if (*info) return Info(file, scrambled);
    if (*pack) return Pack(file, out);
    if (*render) return Render(file, scrambled, device, seconds, loops, wav, raw);
    if (*composeCommand) return Compose(file, out);
    if (*encode) return EncodeText(file, out);
    if (*decode) return DecodeText(file);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return kUsage;
}
