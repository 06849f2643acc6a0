#include "hosts/common/run_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "hosts/common/module_check.h"
#include "intro_files/module_form.h"
#include "support/files.h"
#include "support/printable.h"

#ifndef INTRO_BIN_TO_DATA
#define INTRO_BIN_TO_DATA "../share/" INTRO_DATA_NAME
#endif

namespace hosts {

namespace {

namespace fs = std::filesystem;

// The largest file the copy takes: a module's largest (the scroll text is
// far smaller).
constexpr size_t kMaxFileBytes = intro_files::kMaxModuleBytes;

bool SameIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != b[i]) return false;
  }
  return true;
}

bool HoldsFile(const fs::path& folder, const char* name) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (SameIgnoringCase(entry.path().filename().string(), name) && entry.is_regular_file(ec)) return true;
  }
  return false;
}

// FNV-1a, 64 bits, as 16 hex digits: enough to tell a file from the one it
// was copied from.
std::string Hash(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

std::map<std::string, std::string> ReadRecord(const fs::path& path) {
  std::map<std::string, std::string> record;
  std::vector<uint8_t> bytes;
  std::string error;
  if (!support::ReadWholeFile(path, &bytes, &error, 64 * 1024)) return record;  // none yet, or unreadable: no record
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  std::string name, hash;
  while (lines >> name >> hash) record[name] = hash;
  return record;
}

// Makes `folder` and the folders above it that are missing, as the XDG
// folders are made: readable by the user alone.
bool MakeFolder(const fs::path& folder, std::string* error) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  if (folder.has_parent_path() && folder.parent_path() != folder && !MakeFolder(folder.parent_path(), error)) {
    return false;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = FolderName(folder) + " cannot be made: " + std::strerror(errno);
    return false;
  }
  if (!fs::is_directory(folder, ec)) {
    *error = FolderName(folder) + " is not a folder";
    return false;
  }
  return true;
}

// The lock an intro holds on its folder for its whole run (run_intro.cpp),
// taken here while the copy is brought up to date, so that no copy
// replaces a file under a running intro's toggle, and no intro starts on
// a half-made copy.
class CopyLock {
 public:
  explicit CopyLock(const fs::path& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~CopyLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  CopyLock(const CopyLock&) = delete;
  CopyLock& operator=(const CopyLock&) = delete;
  // False when another intro runs there.
  bool Busy() const { return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK; }

 private:
  int fd_;
};

}  // namespace

RunFolderChoice ChooseRunFolder(const RunFolderPlaces& places) {
  RunFolderChoice choice;
  if (HoldsFile(places.current, "mod") || places.installed.empty()) {
    choice.folder = places.current;
    return choice;
  }
  if (places.dataHome.empty()) {
    choice.error = "neither XDG_DATA_HOME nor HOME is set, so there is no folder to copy the intro's files into";
    return choice;
  }
  const fs::path data = places.dataHome / INTRO_DATA_NAME;
  if (!MakeFolder(data, &choice.error)) return choice;
  // An intro running in the copy keeps it as it is: this one then finds
  // the folder busy and says so, and a later run brings the copy up to date.
  CopyLock lock(data);
  if (lock.Busy()) {
    choice.folder = data;
    return choice;
  }
  const fs::path recordPath = data / kCopyRecordName;
  std::map<std::string, std::string> record = ReadRecord(recordPath);
  const bool firstRun = record.empty() && !HoldsFile(data, "mod");
  bool recordChanged = false;
  std::vector<std::string> copied;
  for (const char* name : kIntroFiles) {
    std::vector<uint8_t> installed, copy;
    if (!support::ReadWholeFile(places.installed / name, &installed, &choice.error, kMaxFileBytes)) return choice;
    const std::string installedHash = Hash(installed);
    const fs::path target = data / name;
    const bool present = fs::exists(target);
    if (present && !support::ReadWholeFile(target, &copy, &choice.error, kMaxFileBytes)) return choice;
    auto seen = record.find(name);
    if (present && seen != record.end() && seen->second == installedHash) continue;  // this version, seen before
    if (present && (seen == record.end() || Hash(copy) != seen->second)) {
      // The user's own file (or one from before any record): kept, and
      // said once for this installed version.
      if (Hash(copy) != installedHash) {
        choice.notes.push_back(std::string(name) + " in " + FolderName(data) +
                               " is kept as it is, since it was changed there; the installed intro's own is " +
                               FolderName(places.installed / name) + " (copy it over to use it)");
      }
    } else {
      if (!support::WriteFileAtomic(target, installed.data(), installed.size(), &choice.error)) return choice;
      copied.push_back(name);
      if (present) {
        choice.notes.push_back(std::string(name) + " in " + FolderName(data) +
                               " was replaced by the installed intro's newer one from " + FolderName(places.installed));
      } else if (!firstRun) {
        choice.notes.push_back(std::string(name) + " was missing from " + FolderName(data) +
                               " and is copied there again from " + FolderName(places.installed));
      }
    }
    record[name] = installedHash;
    recordChanged = true;
  }
  if (recordChanged) {
    std::string text;
    for (const auto& [name, hash] : record) text += name + " " + hash + "\n";
    if (!support::WriteFileAtomic(recordPath, text, &choice.error)) return choice;
  }
  if (firstRun) {
    std::string names;
    for (const std::string& name : copied) names += (names.empty() ? "" : " and ") + name;
    choice.notes.insert(choice.notes.begin(),
                        "first run: copied " + names + " from " + FolderName(places.installed) + " to " +
                            FolderName(data) +
                            ", where the intro runs from now on when the current folder has no mod (put your own "
                            "mod and quirn there, or give --dir DIR)");
  }
  choice.folder = data;
  return choice;
}

fs::path InstalledFilesFolder() {
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  fs::path folder = (program.parent_path() / INTRO_BIN_TO_DATA).lexically_normal();
  return HoldsFile(folder, "mod") ? folder : fs::path();
}

fs::path UserDataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;  // a relative one is to be ignored
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return fs::path(home) / ".local" / "share";
  return {};
}

int FindRunFolder(const char* program, const std::optional<fs::path>& dir, fs::path* folder) {
  if (dir) {
    *folder = *dir;
    return -1;
  }
  RunFolderChoice choice = ChooseRunFolder({".", InstalledFilesFolder(), UserDataHome()});
  for (const std::string& note : choice.notes) support::Say(program, note);
  if (!choice.error.empty()) {
    support::Say(program, "the intro's files cannot be copied into your data folder: " + choice.error +
                              "; make that folder writable, set XDG_DATA_HOME to one you can write, or run it with "
                              "--dir DIR in a folder holding mod and quirn");
    return kRunFolderStatus;
  }
  *folder = choice.folder;
  return -1;
}

}  // namespace hosts
