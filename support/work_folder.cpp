/*
 * Makes a uniquely named folder for the calling process, after clearing away, once per prefix in a
 * process, what ended processes left. MakeWorkFolder does the clearing under a lock through
 * RemoveAbandoned, which reads the process id out of a folder's name and asks LeftByGoneProcess
 * before it deletes. One counter, shared by all prefixes, keeps the names within a process apart.
 */
#include "support/work_folder.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>

namespace support {

namespace {

void RemoveAbandoned(const std::filesystem::path& base, const std::string& prefix) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
    std::string name = entry.path().filename().string();
    if (name.size() <= prefix.size() + 1 || name.compare(0, prefix.size(), prefix) != 0 || name[prefix.size()] != '-') {
      continue;
    }
    char* end = nullptr;
    long pid = std::strtol(name.c_str() + prefix.size() + 1, &end, 10);
    // With prefix "cut", the name "cut-812-3" gives pid 812 and stops at the second dash, while
    // "cut-x-812-3" stops at the x and is kept, as it belongs to the prefix "cut-x".
    if (*end == '-' && LeftByGoneProcess(entry.path(), pid, true)) std::filesystem::remove_all(entry.path(), ec);
  }
}

// Why no work folder could be made in the temporary folder, naming it as
// the user set it.
NoWorkFolder Failed(const std::filesystem::path& base, const std::string& reason) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string where = !tmpdir  ? (base.empty() ? std::string("/tmp") : base.string()) + " (TMPDIR is not set)"
                      : *tmpdir ? "TMPDIR's folder " + std::string(tmpdir)
                                : "TMPDIR's folder (TMPDIR is set but empty)";
  return NoWorkFolder("cannot make a work folder in " + where + ": " + reason + "; set TMPDIR to a writable folder");
}

}  // namespace

bool LeftByGoneProcess(const std::filesystem::path& entry, long pid, bool folder) {
  struct stat st;
  // kill takes zero and negative ids as process groups, and the cast below needs an id that fits
  // pid_t. lstat judges a link itself, not its target.
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max() || ::lstat(entry.c_str(), &st) != 0) return false;
  if ((folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) || st.st_uid != ::geteuid()) return false;
  // EPERM: a process of another user has that id, and runs.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::filesystem::path MakeWorkFolder(const std::string& prefix) {
  static std::atomic<int> counter{0};
  static std::mutex lock;
  static std::set<std::string> tidied;
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) throw Failed({}, ec.message());
  {
    std::lock_guard<std::mutex> guard(lock);
    if (tidied.insert(prefix).second) RemoveAbandoned(base, prefix);
  }
  for (;;) {
    std::filesystem::path p = base / (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // A folder already there by that name gives false without an error, so the loop goes on to the
    // next number.
    if (std::filesystem::create_directory(p, ec)) return p;
    if (ec) {
      throw Failed(base, ec.message());
    }
  }
}

}  // namespace support
