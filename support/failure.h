// What the programs do when the user must hear of a failure.
//
// Each layer has one kind of error. The emulated PC (platform/) reports as
// the PC did: DOS error numbers in return codes, and the run time's error
// stop. support/'s own calls answer bool with a message, at their boundary
// with the layers above. The intro's files (intro_files/) and the tools
// throw a Failure where the failure is found: it carries the message for
// the user and the exit status it calls for, and each program's main
// catches it once, prints the message and exits with that status (or one
// place turns it into something else on purpose: the batch render's list
// of refused files, the web host's message line).
#pragma once

#include <stdexcept>
#include <string>

namespace support {

// The exit statuses a failure may call for.
constexpr int kBadInput = 1;     // the input is wrong: named, with what to do
constexpr int kUsage = 64;       // a bad option (EX_USAGE)
constexpr int kUnavailable = 69; // a device the command needs is missing (EX_UNAVAILABLE)
constexpr int kCannotWrite = 74; // an output cannot be written (EX_IOERR)

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message, int status = kBadInput)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// A support call's false turned into a Failure with its message:
// Require(support::WriteFileAtomic(path, data, size, &error), error, kCannotWrite).
inline void Require(bool ok, const std::string& error, int status = kBadInput) {
  if (!ok) throw Failure(error, status);
}

}  // namespace support
