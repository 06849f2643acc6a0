// The command-line rule every program here follows, as a user meets it: an
// option's value as `--opt VALUE` or `--opt=VALUE`, a flag with none, and
// every refusal in the program's own words with status 64.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/temp_folder.h"
#include "support/cli.h"

namespace {

namespace fs = std::filesystem;

// What one run left behind: the program's exit status and everything it wrote to standard error. A
// status of -1 means the shell itself did not exit normally.
struct Ran {
  int status = -1;
  std::string err;
};

// The command must carry the closing quote of the program's path itself: "introtool' info" becomes
// '<RUN_DIR>/introtool' info. The cd comes first, so relative names such as song.mod and
// stderr.txt lie in dir, and each run overwrites the previous run's stderr.txt. Standard output is
// discarded.
Ran RunIn(const fs::path& dir, const std::string& command) {
  std::string line = "cd '" + dir.string() + "' && '" RUN_DIR "/" + command + " >/dev/null 2>stderr.txt";
  int rc = std::system(line.c_str());
  std::ifstream in(dir / "stderr.txt");
  Ran r;
  r.err.assign(std::istreambuf_iterator<char>(in), {});
  // std::system returns a wait status, not an exit code, so 64 must be unpacked with WEXITSTATUS,
  // which has a meaning only after WIFEXITED.
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return r;
}

// Runs the built programs through a shell, all in one folder that holds a copy of the module as
// song.mod. Cases share that folder, so a file written by one stays there for the checks after the
// loop.
TEST(CommandLine, ValuesWithEqualsFlagsWithoutAndMessagesInTheProgramsWords) {
  fs::path dir = testing_support::MakeTempFolder("command-line-test");
  fs::copy_file(RUN_DIR "/mod", dir / "song.mod");
  struct Case {
    const char* command;  // the program's name, then its arguments
    int status;
    const char* message;  // a part of standard error's first line (after "PROGRAM: ")
  };
  // An empty value after the equals sign is still a value: --normalize= is refused for a flag, and
  // --seconds= is refused for giving none. The range cases use numbers just outside a bound, such
  // as 41 for a gain that ends at 40.
  const Case cases[] = {
      {"introtool' render song.mod --seconds=0.5 --output=a.wav", 0, ""},
      {"introtool' render song.mod --seconds 0.5 --wav=b.wav", 0, ""},
      {"introtool' render song.mod --normalize=1 -o c.wav", 64, "--normalize takes no value: give --normalize alone"},
      {"introtool' render song.mod --normalize= -o c.wav", 64, "--normalize takes no value"},
      {"introtool' render song.mod --seconds= -o c.wav", 64, "--seconds= gives no value: give --seconds VALUE or"},
      {"introtool' render song.mod --loops 0 -o c.wav", 64, "--loops takes 1 to 1000, not 0"},
      {"introtool' render song.mod -o c.wav -o d.wav", 64, "--output is given 2 times: give it once"},
      {"introtool' render song.mod -o c.wav --raw c.raw", 64, "--output and --raw do not go together"},
      {"introtool' render song.mod -j 2 -o c.wav", 64, "--jobs goes only with --out-dir"},
      {"introtool' render song.mod --raw --out-dir . --format flac", 64, "--raw and --format do not go together"},
      {"introtool' render song.mod -o c.wav --device", 64, "--device needs a value"},
      {"introtool' render song.mod -o c.wav --bogus", 64, "unknown option --bogus"},
      {"introtool' info", 64, "FILE is missing"},
      {"introtool' info song.mod song.mod", 64, "one argument too many: song.mod"},
      {"introtool'", 64, "no command given"},
      {"introcap' --no-vga=1", 64, "--no-vga takes no value: give --no-vga alone"},
      {"introcap' --until=", 64, "--until= gives no value"},
      {"intro' --fullscreen=yes", 64, "--fullscreen takes no value: give --fullscreen alone"},
      {"intro' --shot-scale=9", 64, "--shot-scale takes 1 to 6, not 9"},
      {"introtool' render song.mod --gain 41 -o c.wav", 64, "--gain takes -40 to 40, not 41"},
      {"introtool' render song.mod --seconds 0 -o c.wav", 64, "--seconds takes 0.001 to 36000, not 0"},
      {"intro' --dir no-such-folder", 64, "--dir: the folder no-such-folder does not exist; give one that does"},
      {"introcap' --dir=song.mod", 64, "--dir: song.mod is a file, not a folder; give a folder"},
      {"intro' --capture-dir song.mod", 64, "--capture-dir: song.mod is a file, not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Ran r = RunIn(dir, c.command);
    EXPECT_EQ(r.status, c.status) << r.err;
    // A successful run is checked by its status here and by its output file after the loop; what
    // it prints to standard error is left free.
    if (c.status == 0) continue;
    // The text before the quote is the program's name: "introcap' --until=" gives introcap.
    std::string program = std::string(c.command).substr(0, std::string(c.command).find('\''));
    // Searching backwards from position 0 can only match at the start, so this asks whether the
    // output begins with the program's name.
    EXPECT_EQ(r.err.rfind(program + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_TRUE(fs::exists(dir / "a.wav") && fs::exists(dir / "b.wav"));
  // Refused renders name c.wav as their output, so its absence shows that a refusal comes before
  // the output is made.
  EXPECT_FALSE(fs::exists(dir / "c.wav"));
  fs::remove_all(dir);
}

// Every CLI11 message of a bad command line that the programs can meet is
// said in their words; an unforeseen one is passed on.
TEST(CommandLine, CliMessagesAreRewordedAndTheUnforeseenPassedOn) {
  // Left is the library's message, right the expected wording. Padding zeros go from the bounds:
  // 0.001000 to 36000.000000 becomes 0.001 to 36000, while whole bounds such as 1 to 544 stay as
  // they are.
  const std::pair<const char*, const char*> cases[] = {
      {"A subcommand is required", "no command given (the commands are in --help)"},
      {"The following arguments were not expected: a b", "one argument too many: a b"},
      {"--seconds: Value 0 not in range 0.001000 to 36000.000000", "--seconds takes 0.001 to 36000, not 0"},
      {"--gain: Value -41 not in range -40.000000 to 40.000000", "--gain takes -40 to 40, not -41"},
      {"--until: Value -1 not in range 0.000000 to 1000000.000000", "--until takes 0 to 1000000, not -1"},
      {"--heap: Value 0 not in range 1 to 544", "--heap takes 1 to 544, not 0"},
      {"--dir: Directory does not exist: /no/such", "--dir: the folder /no/such does not exist; give one that does"},
      {"--dir: Directory is actually a file: song.mod", "--dir: song.mod is a file, not a folder; give a folder"},
      {"Could not convert: --jobs = x", "--jobs: 'x' is not a whole number"},
      {"something new", "something new"},
  };
  for (const auto& [cli, own] : cases) EXPECT_EQ(support::InOwnWords(cli), own);
}

}  // namespace
