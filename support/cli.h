// The command-line conventions every program here shares: --help and
// --version exit 0, a bad option exits 64 with a message that starts with
// the program's name, numbers are plain decimals, an option's value comes
// as `--opt VALUE` or `--opt=VALUE` (GNU's way), and flags take no value
// (`--flag=...` is refused).
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/decimal.h"
#include "support/printable.h"

namespace support {

constexpr int kUsageStatus = 64;  // a bad option or argument (EX_USAGE)

#ifndef INTRO_VERSION
#define INTRO_VERSION "unknown"
#endif
constexpr const char* kVersion = INTRO_VERSION;

// The same as a check on an option's value.
inline const CLI::Validator& DecimalNumber() {
  static const CLI::Validator kDecimal(
      [](std::string& text) -> std::string {
        return IsDecimalNumber(text) ? std::string() : "'" + text + "' is not a decimal number";
      },
      "DECIMAL");
  return kDecimal;
}

// A name that names something: an empty one (--wav '') is refused, where
// it would otherwise read as the option left out. `what` is what to give
// instead ("a file name (or - for standard output)").
inline CLI::Validator NonEmptyName(const std::string& what) {
  return CLI::Validator(
      [what](std::string& text) -> std::string { return text.empty() ? "an empty name names nothing; give " + what : ""; },
      "NAME");
}

// Reads a whole number in decimal: CLI11 would take a leading 0 for octal
// (010 as 8). Goes before the option's range check.
inline CLI::Validator LeadingZerosAsDecimal() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
          text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
        }
        return {};
      },
      "");
}

// Sets up `app` as every program's: --version, and flags that refuse a value.
inline void SetConventions(CLI::App& app, const char* program) {
  app.set_version_flag("--version", std::string(program) + " " + kVersion);
  app.option_defaults()->disable_flag_override();
}

// CLI11's messages for a bad command line, said as the programs here say
// everything: what is wrong, with what to give instead. A message of CLI11
// not foreseen here is passed on as it is.
inline std::string InOwnWords(const std::string& message) {
  // A range's ends as the help gives them: CLI11 prints a decimal one with
  // six places ("0.001000 to 36000.000000").
  static const std::regex kRange("^(.+): Value ([\\s\\S]+) not in range (.+) to (.+)$");
  if (std::smatch m; std::regex_match(message, m, kRange)) {
    auto plain = [](std::string number) {
      if (number.find('.') == std::string::npos) return number;
      number.erase(number.find_last_not_of('0') + 1);
      if (number.back() == '.') number.pop_back();
      return number;
    };
    return m[1].str() + " takes " + plain(m[3].str()) + " to " + plain(m[4].str()) + ", not " + m[2].str();
  }
  static const std::pair<std::regex, const char*> kRules[] = {
      {std::regex("^A subcommand is required$"), "no command given (the commands are in --help)"},
      {std::regex("^(.+) was given a disallowed flag override$"), "--$1 takes no value: give --$1 alone"},
      {std::regex("^The following arguments? (?:was|were) not expected: (-.*)$"),
       "unknown option $1 (the options are in --help)"},
      {std::regex("^The following arguments? (?:was|were) not expected: (.*)$"), "one argument too many: $1"},
      {std::regex("^(.+) is required$"), "$1 is missing"},
      {std::regex("^(.+): At Most 1 required but received ([0-9]+)$"), "$1 is given $2 times: give it once"},
      {std::regex("^(.+) excludes (.+)$"), "$1 and $2 do not go together: give one of them"},
      {std::regex("^(.+) requires (.+)$"), "$1 goes only with $2"},
      {std::regex("^(.+): Directory does not exist: ([\\s\\S]*)$"), "$1: the folder $2 does not exist; give one that does"},
      {std::regex("^(.+): Directory is actually a file: ([\\s\\S]*)$"), "$1: $2 is a file, not a folder; give a folder"},
      {std::regex("^(.+): File does not exist: ([\\s\\S]*)$"), "$1: the file $2 does not exist; give one that does"},
      {std::regex("^(.+): File is actually a directory: ([\\s\\S]*)$"), "$1: $2 is a folder, not a file; give a file"},
      {std::regex("^(.+): [0-9]+ required [A-Za-z_]+ missing$"), "$1 needs a value: give $1 VALUE"},
      {std::regex("^Could not convert: (.+) = (.*)$"), "$1: '$2' is not a whole number"},
  };
  for (const auto& [rule, words] : kRules) {
    if (std::regex_match(message, rule)) return std::regex_replace(message, rule, words);
  }
  return message;
}

// What CLI11 lets by or says in its own terms: `--flag=...` (CLI11 takes
// `--flag=` as the flag) and `--opt=` with nothing after it (CLI11 then
// takes the next argument as the value). Returns the message, or empty.
inline std::string CheckValueSpelling(const CLI::App& app, int argc, char** argv) {
  // The options of the program and of its command, the first word that is
  // not an option (introtool's).
  std::vector<const CLI::App*> apps = {&app};
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    for (const CLI::App* sub : app.get_subcommands({})) {
      if (sub->get_name() == argv[i]) apps.push_back(sub);
    }
    break;
  }
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") break;
    size_t equals = arg.find('=');
    if (arg.rfind("--", 0) != 0 || equals == std::string::npos) continue;
    std::string name = arg.substr(0, equals);
    for (const CLI::App* a : apps) {
      const CLI::Option* option = a->get_option_no_throw(name);
      if (!option) continue;
      if (option->get_expected_max() == 0) return name + " takes no value: give " + name + " alone";
      if (equals + 1 == arg.size()) {
        return name + "= gives no value: give " + name + " VALUE or " + name + "=VALUE";
      }
    }
  }
  return {};
}

// Parses the command line. Returns -1 to go on, or the status to exit with:
// 0 after --help or --version (printed on standard output), 64 after a bad
// option (the message on standard error, after the program's name).
// `spelled` gives, for an option the program renamed before the parse, the
// name its user wrote, for the messages.
inline int ParseCommandLine(CLI::App& app, int argc, char** argv, const char* program,
                            const std::vector<std::pair<std::string, std::string>>& spelled = {}) {
  auto refuse = [&](std::string message) {
    for (const auto& [name, written] : spelled) {
      for (size_t at; (at = message.find(name)) != std::string::npos;) message.replace(at, name.size(), written);
    }
    Say(program, message);  // it may quote a value given, a file name
    std::fprintf(stderr, "%s: see %s --help\n", program, program);
    return kUsageStatus;
  };
  if (std::string bad = CheckValueSpelling(app, argc, argv); !bad.empty()) return refuse(bad);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);  // the chosen subcommand's, if any
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::printf("%s %s\n", program, kVersion);
    return 0;
  } catch (const CLI::ParseError& e) {
    return refuse(InOwnWords(e.what()));
  }
  return -1;
}

}  // namespace support
