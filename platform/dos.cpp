#include "platform/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/memory.h"

namespace pc {

namespace {

// Separators, drive colons and dot names are refused, which keeps a joined path directly inside
// directory_.
bool PlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  }
  return true;
}

// Folds A to Z only, independent of the locale; other bytes have to match exactly.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

DosResult Ok(uint16_t value) { return DosResult{true, value}; }

uint16_t ErrnoToDos(int e) {
  switch (e) {
    case ENOENT:
      return kDosFileNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return kDosAccessDenied;
    case EMFILE:
    case ENFILE:
      return kDosTooManyFiles;
    default:
      return kDosAccessDenied;
  }
}

}  // namespace

Dos::~Dos() { CloseAll(); }

void Dos::CloseAll() {
  for (Handle& h : handles_) {
    if (h.fd >= 0) ::close(h.fd);
    // Marking the slot empty means a second call, such as the destructor's, closes nothing twice.
    h.fd = -1;
  }
}

// Three outcomes: nullopt for a name that is not valid, an empty path for a valid name with no
// file when mustExist is set, and otherwise the path to use.
std::optional<std::filesystem::path> Dos::Resolve(std::string_view name, bool mustExist) const {
  if (!PlainName(name)) return std::nullopt;
  std::error_code ec;
  std::filesystem::path exact = directory_ / std::string(name);
  // Every spelling of a name finds the same file: when several files differ
  // only in case (mod and MOD), the first in byte order, whichever spelling
  // the call used.
  std::vector<std::string> matches;
  // If the directory cannot be opened, ec takes the error and the loop sees no entries.
  for (const auto& entry : std::filesystem::directory_iterator(directory_, ec)) {
    std::string candidate = entry.path().filename().string();
    // Links to regular files pass this test as well, since it follows them; directories do not.
    if (SameIgnoringCase(candidate, name) && entry.is_regular_file(ec)) matches.push_back(candidate);
  }
  if (!matches.empty()) {
    std::sort(matches.begin(), matches.end());
    return directory_ / matches.front();
  }
  if (mustExist) return std::filesystem::path();  // valid name, no such file
  return exact;
}

Dos::Handle* Dos::Get(uint16_t handle) {
  if (handle < kDosFirstFileHandle || handle >= kDosHandles) return nullptr;
  Handle* h = &handles_[handle];
  return h->fd >= 0 ? h : nullptr;
}

int Dos::FreeSlot() const {
  for (int i = kDosFirstFileHandle; i < kDosHandles; ++i) {
    if (handles_[i].fd < 0) return i;
  }
  return -1;
}

int Dos::openHandles() const {
  int n = 0;
  for (const Handle& h : handles_) n += h.fd >= 0;
  return n;
}

DosResult Dos::Open(std::string_view name, uint8_t access) {
  lastName_ = std::string(name);
  if (Faulted()) return Fail(kDosAccessDenied);
  // The access code also indexes kFlags below: 0 reads, 1 writes, 2 does both.
  if (access > 2) return Fail(kDosInvalidAccess);
  auto path = Resolve(name, true);
  if (!path) return Fail(kDosPathNotFound);
  if (path->empty()) return Fail(kDosFileNotFound);
  int slot = FreeSlot();
  if (slot < 0) return Fail(kDosTooManyFiles);
  static const int kFlags[3] = {O_RDONLY, O_WRONLY, O_RDWR};
  int fd = ::open(path->c_str(), kFlags[access] | O_CLOEXEC);
  if (fd < 0) return Fail(ErrnoToDos(errno));
  handles_[slot].fd = fd;
  handles_[slot].name = std::string(name);
  return Ok(static_cast<uint16_t>(slot));
}

DosResult Dos::Create(std::string_view name) {
  lastName_ = std::string(name);
  if (Faulted()) return Fail(kDosAccessDenied);
  auto path = Resolve(name, false);
  if (!path) return Fail(kDosPathNotFound);
  int slot = FreeSlot();
  if (slot < 0) return Fail(kDosTooManyFiles);
  // DOS truncates a file of that name; here it is replaced by a new one and
  // never written into: a file of the folder may be a hard link, whose
  // contents another name shares (the module itself, a file outside the
  // folder). A link, FIFO, device or folder of that name is not a file DOS
  // can create: denied at once, never followed nor opened. The new file is
  // made only where no name is (O_EXCL), so that nothing put there between
  // the two calls is written into either.
  struct stat existing;
  if (::lstat(path->c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) return Fail(kDosAccessDenied);
    if (::unlink(path->c_str()) != 0) return Fail(ErrnoToDos(errno));
  } else if (errno != ENOENT) {
    return Fail(ErrnoToDos(errno));
  }
  int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Fail(errno == EEXIST ? kDosAccessDenied : ErrnoToDos(errno));
  handles_[slot].fd = fd;
  handles_[slot].name = std::string(name);
  return Ok(static_cast<uint16_t>(slot));
}

DosResult Dos::Close(uint16_t handle) {
  bool fault = Faulted();
  Handle* h = Get(handle);
  if (h) lastName_ = h->name;
  if (!h) return Fail(kDosInvalidHandle);
  int rc = ::close(h->fd);
  h->fd = -1;
  // The descriptor is closed and the slot freed even under a fault, so repeating a failed Close
  // gives kDosInvalidHandle.
  if (fault) return Fail(kDosWriteFault);
  return rc == 0 ? Ok(0) : Fail(kDosWriteFault);
}

DosResult Dos::Read(uint16_t handle, FarPtr dst, uint16_t count) {
  bool fault = Faulted();
  Handle* h = Get(handle);
  if (h) lastName_ = h->name;
  if (!h) return Fail(kDosInvalidHandle);
  if (fault && fault_.kind == DosFault::Kind::kError) return Fail(kDosReadFault);
  // Other faults halve the request and still succeed: asking for 512 bytes gives at most 256.
  if (fault) count = static_cast<uint16_t>(count / 2);
  std::vector<uint8_t> buffer(count);
  size_t done = 0;
  // The host may return less than asked, so reading goes on until the count is reached or the file
  // ends.
  while (done < count) {
    ssize_t n = ::read(h->fd, buffer.data() + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EBADF) return Fail(kDosAccessDenied);  // handle not open for reading
      return Fail(kDosReadFault);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  // Emulated memory is written only now, so a read that fails partway leaves it unchanged.
  for (size_t i = 0; i < done; ++i) memory_.Write8(Offset(dst, static_cast<uint16_t>(i)), buffer[i]);
  return Ok(static_cast<uint16_t>(done));
}

DosResult Dos::Write(uint16_t handle, FarPtr src, uint16_t count) {
  bool fault = Faulted();
  Handle* h = Get(handle);
  if (h) lastName_ = h->name;
  if (!h) return Fail(kDosInvalidHandle);
  if (fault && fault_.kind == DosFault::Kind::kError) return Fail(kDosWriteFault);
  // A full disk is not an error code here: the call succeeds with 0 bytes, so callers have to
  // compare the count.
  if (fault && fault_.kind == DosFault::Kind::kDiskFull) return Ok(0);
  if (fault) count = static_cast<uint16_t>(count / 2);
  std::vector<uint8_t> buffer(count);
  for (size_t i = 0; i < count; ++i) buffer[i] = memory_.Read8(Offset(src, static_cast<uint16_t>(i)));
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(h->fd, buffer.data() + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC) break;  // disk full: DOS reports the bytes written
      if (errno == EBADF) return Fail(kDosAccessDenied);  // handle not open for writing
      return Fail(kDosWriteFault);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return Ok(static_cast<uint16_t>(done));
}

DosResult Dos::Seek(uint16_t handle, int32_t offset, DosSeekFrom from, uint32_t* newPosition) {
  bool fault = Faulted();
  Handle* h = Get(handle);
  if (h) lastName_ = h->name;
  if (!h) return Fail(kDosInvalidHandle);
  if (fault) return Fail(kDosSeekError);
  static const int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
  off_t at = ::lseek(h->fd, offset, kWhence[static_cast<int>(from)]);
  if (at < 0 || at > 0xFFFFFFFFLL) return Fail(kDosSeekError);
  if (newPosition) *newPosition = static_cast<uint32_t>(at);
  // The value holds just the low 16 bits: position 0x12345 returns 0x2345, and newPosition gets
  // all of it.
  return Ok(static_cast<uint16_t>(at));
}

DosResult Dos::Commit(uint16_t handle) {
  // Under a fault this returns before the lookup, so an invalid handle is reported as a write
  // fault too.
  if (Faulted()) return Fail(kDosWriteFault);
  Handle* h = Get(handle);
  if (h) lastName_ = h->name;
  if (!h) return Fail(kDosInvalidHandle);
  return ::fsync(h->fd) == 0 ? Ok(0) : Fail(kDosWriteFault);
}

DosResult Dos::Delete(std::string_view name) {
  lastName_ = std::string(name);
  if (Faulted()) return Fail(kDosAccessDenied);
  auto path = Resolve(name, true);
  if (!path) return Fail(kDosPathNotFound);
  if (path->empty()) return Fail(kDosFileNotFound);
  // A file still open under a handle loses its name now, but its data stays usable until that
  // handle is closed.
  if (::unlink(path->c_str()) != 0) return Fail(ErrnoToDos(errno));
  return Ok(0);
}

DosResult Dos::Rename(std::string_view from, std::string_view to) {
  lastName_ = std::string(from);
  if (Faulted()) return Fail(kDosAccessDenied);
  auto source = Resolve(from, true);
  if (!source) return Fail(kDosPathNotFound);
  if (source->empty()) return Fail(kDosFileNotFound);
  // The target keeps the name it has on disk when it exists, so that a file
  // replaced by a rename keeps its name as found.
  auto target = Resolve(to, false);
  if (!target) return Fail(kDosPathNotFound);
  // A target that is a link (a module kept elsewhere and linked in) is
  // replaced where it points, and the link stays.
  for (int hops = 0; hops < 40 && std::filesystem::is_symlink(*target); ++hops) {
    std::error_code ec;
    std::filesystem::path next = std::filesystem::read_symlink(*target, ec);
    if (ec) return Fail(kDosAccessDenied);
    target = next.is_absolute() ? next : target->parent_path() / next;
  }
  if (std::rename(source->c_str(), target->c_str()) != 0) return Fail(ErrnoToDos(errno), errno);
  return Ok(0);
}

}  // namespace pc
