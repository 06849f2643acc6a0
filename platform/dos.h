// DOS's file services over the program's current directory, a folder of the
// host. Names are plain file names (no drive, no path): they are matched
// without regard to case, and a name that tries to leave the folder is
// refused as "path not found". Handles 0..4 are DOS's own; files get 5..19.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/memory_map.h"

namespace pc {

class Memory;

// What a DOS file call gives: `ok`, or `value` the DOS error code.
struct DosResult {
  bool ok = false;
  uint16_t value = 0;  // the handle, the byte count or the error code
};
enum class DosSeekFrom : uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

// DOS error codes.
constexpr uint16_t kDosFileNotFound = 2;
constexpr uint16_t kDosPathNotFound = 3;
constexpr uint16_t kDosTooManyFiles = 4;
constexpr uint16_t kDosAccessDenied = 5;
constexpr uint16_t kDosInvalidHandle = 6;
constexpr uint16_t kDosInvalidAccess = 12;
constexpr uint16_t kDosSeekError = 25;
constexpr uint16_t kDosWriteFault = 29;
constexpr uint16_t kDosReadFault = 30;

constexpr int kDosFirstFileHandle = 5;
constexpr int kDosHandles = 20;

// A fault to inject into the file layer, for tests: the call numbered
// `call` (counting every file call from 1) fails as `kind` says.
struct DosFault {
  enum class Kind : uint8_t {
    kError,     // the call reports an error (access denied, or a read/write fault)
    kShort,     // a read or write moves only half of what was asked
    kDiskFull,  // a write moves nothing: the disk is full
  };
  uint64_t call = 0;  // 0: none
  Kind kind = Kind::kError;
};

class Dos {
 public:
  Dos(Memory& memory, std::filesystem::path directory) : memory_(memory), directory_(std::move(directory)) {}
  ~Dos();

  DosResult Open(std::string_view name, uint8_t access);
  DosResult Create(std::string_view name);
  DosResult Close(uint16_t handle);
  DosResult Read(uint16_t handle, FarPtr dst, uint16_t count);
  DosResult Write(uint16_t handle, FarPtr src, uint16_t count);
  DosResult Seek(uint16_t handle, int32_t offset, DosSeekFrom from, uint32_t* newPosition);
  DosResult Delete(std::string_view name);
  DosResult Rename(std::string_view from, std::string_view to);
  DosResult Commit(uint16_t handle);  // the file's data on the disk
  // Process end: DOS closes every file the program left open.
  void CloseAll();

  // The host path a DOS name stands for, one of three answers:
  //  - std::nullopt: the name is not a plain file name (empty, "." or "..",
  //    or holding a drive, a path separator or a NUL, so that it would leave
  //    the folder); the calls report it as kDosPathNotFound.
  //  - an empty path: `mustExist` and no regular file matches; the calls
  //    report it as kDosFileNotFound.
  //  - the path of the regular file whose name matches without regard to
  //    case (of several, such as mod and MOD, the first in byte order, so that
  //    every spelling finds the same one); without a match and not
  //    `mustExist`, the name as given, in the folder, for a file to create.
  // Folders and other files that are not regular never match.
  std::optional<std::filesystem::path> Resolve(std::string_view name, bool mustExist) const;
  const std::filesystem::path& directory() const { return directory_; }
  int openHandles() const;
  // The DOS name of the file the latest file call worked on (by name or by
  // handle), so that a host can say which file an error stop came from.
  const std::string& lastFileName() const { return lastName_; }
  // The same for the latest call that failed.
  const std::string& lastFailedFileName() const { return failedName_; }
  // The host's errno behind that failure when it tells more than the DOS
  // code (EXDEV: a rename across file systems), else 0.
  int lastFailedHostError() const { return failedHostError_; }

  // File calls made so far, and the fault to inject.
  uint64_t calls() const { return calls_; }
  void InjectFault(const DosFault& fault) { fault_ = fault; }

 private:
  struct Handle {
    int fd = -1;
    std::string name;
  };
  Handle* Get(uint16_t handle);
  // Counts a call; true when it is the one to fail.
  bool Faulted() { return ++calls_ == fault_.call; }
  int FreeSlot() const;  // the lowest free file handle, -1 when all are taken

  Memory& memory_;
  std::filesystem::path directory_;
  Handle handles_[kDosHandles];
  uint64_t calls_ = 0;
  DosFault fault_;
  std::string lastName_;
  std::string failedName_;
  // A failed call's result, its file noted.
  int failedHostError_ = 0;
  DosResult Fail(uint16_t code, int hostError = 0) {
    failedName_ = lastName_;
    failedHostError_ = hostError;
    return DosResult{false, code};
  }
};

}  // namespace pc
