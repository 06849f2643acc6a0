// Waiting for an event rather than for a time: a test that waits polls for
// what it means (a file that appears, a process that has started its work)
// and gives up only after kPatience, far longer than any such event takes
// on a slow or busy machine, so that a missing event fails the test instead
// of hanging it. Nothing here decides a result by how fast the machine is.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

extern char** environ;

namespace testing_support {

constexpr std::chrono::seconds kPatience{120};

// Polls `ready` until it holds (true) or kPatience has gone by (false).
template <typename Ready>
bool WaitUntil(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The entries of `folder` whose names begin with `prefix`.
inline size_t CountNamed(const std::filesystem::path& folder, const std::string& prefix) {
  size_t n = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    n += it->path().filename().string().rfind(prefix, 0) == 0;
  }
  return n;
}

// The process (other than this one) that has `file` open, or 0: found in
// each process's table of open files.
inline pid_t ProcessHolding(const std::filesystem::path& file) {
  std::error_code ec;
  const auto wanted = std::filesystem::weakly_canonical(file, ec);
  for (std::filesystem::directory_iterator p("/proc", ec), end; !ec && p != end; p.increment(ec)) {
    const std::string name = p->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == ::getpid()) continue;
    std::error_code fdError;
    for (std::filesystem::directory_iterator fd(p->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
         fd.increment(fdError)) {
      std::error_code linkError;
      if (std::filesystem::read_symlink(fd->path(), linkError) == wanted) return static_cast<pid_t>(std::stoi(name));
    }
  }
  return 0;
}

// A shell command run in the background, its standard error to `errors`.
class Background {
 public:
  Background(const std::string& command, const std::filesystem::path& errors) {
    const std::string line = command + " 2>'" + errors.string() + "'";
    const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
    if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
  }
  ~Background() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  // The shell's process id: with `exec` in front of the command, the
  // program's own.
  pid_t pid() const { return pid_; }
  // Its exit status, -1 when it ended by a signal (or never started).
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace testing_support
