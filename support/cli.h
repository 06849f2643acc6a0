// The command-line conventions every program here shares: --help and
// --version exit 0, a bad option exits 64 with a message that starts with
// the program's name, numbers are plain decimals, and flags take no value.
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <string>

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

// Parses the command line. Returns -1 to go on, or the status to exit with:
// 0 after --help or --version (printed on standard output), 64 after a bad
// option (the message on standard error, after the program's name).
inline int ParseCommandLine(CLI::App& app, int argc, char** argv, const char* program) {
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
    Say(program, e.what());  // it may quote a value given, a file name
    std::fprintf(stderr, "%s: see %s --help\n", program, program);
    return kUsageStatus;
  }
  return -1;
}

}  // namespace support
