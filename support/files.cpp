/*
 * Reads whole files into memory and writes outputs so that a regular file appears under its name
 * only once it is complete. An output goes through Open, Write (with Rewrite for bytes already
 * written) and Commit; a regular file is built as a temporary beside its target and renamed over
 * it at Commit, while devices, FIFOs and standard output take the bytes in place. Whether temp_ is
 * empty tells the two kinds apart. Anything short of a successful Commit ends in Abandon, which
 * removes the temporary. Temporaries carry the writer's process id and host, from which a later
 * run finds leftovers to remove.
 */
#include "support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "support/work_folder.h"

namespace support {

namespace {

namespace fs = std::filesystem;

// A null `error` means the caller wants no message, as RemoveLeftOutputs does.
void SetError(std::string* error, const std::string& message) {
  if (error) *error = message;
}

// What to do about a write the system refused, after its reason.
const char* WriteAdvice(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
      return "; free some space there or write it elsewhere";
    case EACCES:
    case EPERM:
      return "; write it into a folder you may write to";
    case EROFS:
      return "; that file system is read-only: write it elsewhere";
    case EFBIG:
      return "; that file system takes no file this large: write it elsewhere";
    case EPIPE:
      return "; the program reading it has gone";
    case EIO:
      return "; check the disk and write it again";
    default:
      return "";
  }
}

std::string Describe(const std::string& what, const fs::path& path, int err) {
  const std::string name = path == "-" ? std::string("standard output") : path.string();
  // ENOSPC on a write to out.wav gives "cannot write out.wav: No space left on device; free some
  // space there or write it elsewhere". The advice hangs on the exact words "cannot write", so a
  // changed wording at a caller loses it.
  return what + " " + name + ": " + std::strerror(err) + (what == "cannot write" ? WriteAdvice(err) : "");
}

bool IsStandardStream(const fs::path& path) { return path == "-"; }

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The name a chain of symbolic links ends at, whether or not that file
// exists yet; false after too many links (a loop).
bool ResolveLinks(const fs::path& path, fs::path* target, std::string* error) {
  fs::path at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    // A name that lstat cannot find also ends the chain with success: an output need not exist
    // yet.
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = at;
      return true;
    }
    std::error_code ec;
    fs::path next = fs::read_symlink(at, ec);
    if (ec) {
      SetError(error, "cannot follow the link " + at.string() + ": " + ec.message());
      return false;
    }
    // A relative link counts from the folder of the link itself, not from the working directory:
    // /a/out -> ../b/x goes on as /a/../b/x.
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  SetError(error, "cannot write " + path.string() + ": too many levels of symbolic links");
  return false;
}

// A bare name such as out.wav has an empty parent path, which stat and the directory iterator
// would not take for the current folder.
fs::path FolderOf(const fs::path& file) {
  fs::path folder = file.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// A temporary output is named .NAME.PROGRAM-PID-HOST.XXXXXX beside the
// file it becomes: a run killed outright (SIGKILL, a crash, a lost
// machine) leaves it, and a later run on the same host, of any program
// here, tells from the name which process made it. The host keeps a run
// from judging the processes of another machine that shares the folder.
constexpr size_t kMaxNameBytes = 255;
constexpr size_t kRandomBytes = 6;  // mkostemp's XXXXXX

// Plain ASCII ranges, independent of the locale; they cover the letters and digits mkostemp puts
// in place of its X's.
bool Alphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// `text` with what is not a letter or a digit (or `keep`) made '_', cut to
// `max` bytes: a part of a name that a '.' or '-' cannot end.
std::string NamePart(std::string_view text, char keep, size_t max) {
  std::string part;
  // The test reads as (alphanumeric or keep) ? c : '_', byte by byte: with keep '-', my-host.lan
  // becomes my-host_lan. No '.' can survive, which TemporaryOutputPid needs to find where the tag
  // begins.
  for (char c : text.substr(0, max)) part += Alphanumeric(c) || c == keep ? c : '_';
  return part.empty() ? "_" : part;
}

const std::string& HostPart() {
  static const std::string host = [] {
    char name[256] = {};
    // One byte less than the zeroed buffer is offered, so a cut name still ends in a zero. A
    // failed call leaves an empty name, which NamePart turns into "_".
    if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
    return NamePart(name, '-', 32);
  }();
  return host;
}

// PROGRAM-PID-HOST, this process's.
std::string RunTag() {
#if defined(__EMSCRIPTEN__)
  const char* program = "web";
#else
  const char* program = program_invocation_short_name;
#endif
  // The program part may keep '_' but not '-', so the first '-' of the tag always ends it. The
  // host may hold '-' because it comes last.
  return NamePart(program ? program : "", '_', 16) + "-" + std::to_string(::getpid()) + "-" + HostPart();
}

// The process id in `name` when it is a temporary output's name of a run on
// this host; 0 otherwise.
long TemporaryOutputPid(const std::string& name) {
  // Undoes TemporaryName from the right, since the output's own name may hold dots and dashes. For
  // .a.play-42-box.Ab12Cd, n is 21, tagEnd 14 and dot 2, so the tag is play-42-box; its dashes at
  // 4 and 7 enclose 42, returned if this host's part is box.
  size_t n = name.size();
  if (n < 2 + 1 + kRandomBytes || name[0] != '.' || name[n - kRandomBytes - 1] != '.') return 0;
  for (size_t i = n - kRandomBytes; i < n; ++i) {
    if (!Alphanumeric(name[i])) return 0;
  }
  size_t tagEnd = n - kRandomBytes - 1;
  size_t dot = name.rfind('.', tagEnd - 1);
  if (dot == std::string::npos || dot < 2) return 0;  // .NAME: a name at least
  std::string tag = name.substr(dot + 1, tagEnd - dot - 1);
  size_t programEnd = tag.find('-');
  if (programEnd == std::string::npos || programEnd == 0) return 0;
  for (size_t i = 0; i < programEnd; ++i) {
    if (!Alphanumeric(tag[i]) && tag[i] != '_') return 0;
  }
  size_t pidEnd = tag.find('-', programEnd + 1);
  // Ten digits at most, so the sum below stays within a 64-bit long.
  if (pidEnd == std::string::npos || pidEnd == programEnd + 1 || pidEnd - programEnd - 1 > 10) return 0;
  long pid = 0;
  for (size_t i = programEnd + 1; i < pidEnd; ++i) {
    if (tag[i] < '0' || tag[i] > '9') return 0;
    pid = pid * 10 + (tag[i] - '0');
  }
  // The whole rest is compared, dashes included, so a host named my-box matches only itself.
  return tag.compare(pidEnd + 1, std::string::npos, HostPart()) == 0 ? pid : 0;
}

// The temporary file's name for an output named `name`, the name cut where
// the whole would be too long for the file system.
std::string TemporaryName(const std::string& name) {
  std::string tail = "." + RunTag() + ".XXXXXX";
  // The tail has at most 68 bytes (program 16, process id 10, host 32, and 10 for dots, dashes and
  // X's), so at least 186 remain for the name and the subtraction cannot wrap. Longer parts in
  // RunTag would eat into that.
  size_t room = kMaxNameBytes - 1 - tail.size();
  return "." + name.substr(0, room) + tail;
}

void RemoveLeftOutputsIn(const fs::path& folder) {
  std::error_code ec;
  // With `ec` given, a folder that cannot be opened yields an empty loop: tidying never stops an
  // output from being made.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    long pid = TemporaryOutputPid(entry.path().filename().string());
    // A pid of 0 marks a name that is not a temporary of this host, so other files are left alone
    // whatever their age.
    if (pid > 0 && LeftByGoneProcess(entry.path(), pid, false)) fs::remove(entry.path(), ec);
  }
}

// The first output of a run in a folder removes what runs killed outright
// left there; later ones find nothing new but their own.
void RemoveLeftOutputsOnce(const fs::path& folder) {
  static std::mutex lock;
  static std::set<std::string> tidied;
  std::error_code ec;
  // The absolute, normalised path makes "." and the full name of the same folder one key.
  fs::path key = fs::absolute(folder, ec).lexically_normal();
  // Held through the removal as well, so a second thread opening an output waits until the tidying
  // is done.
  std::lock_guard<std::mutex> guard(lock);
  if (tidied.insert(key.string()).second) RemoveLeftOutputsIn(folder);
}

// The mode a newly created file gets: 0666 less the umask.
mode_t NewFileMode() {
  // The umask can be read only by setting it, so it is set to 0 and put back at once. A umask of
  // 022 gives files 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A write may take only part of the bytes, as pipes do, so the loop goes on from where it stopped.
// *err is set only when false is returned.
bool WriteAll(int fd, const uint8_t* bytes, size_t size, int* err) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = errno;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string TooLargeMessage(const std::string& name, uint64_t size, size_t maxBytes) {
  return "cannot read " + name + ": it is " + std::to_string(size) + " bytes, more than the " +
         std::to_string(maxBytes) + " bytes such a file can use";
}

bool ReadWholeFile(const fs::path& path, std::vector<uint8_t>* out, std::string* error, size_t maxBytes) {
  // Emptied first, and again wherever a read breaks off, so a failed call never leaves part of a
  // file in *out.
  out->clear();
  const bool standardInput = IsStandardStream(path);
  const std::string name = standardInput ? std::string("standard input") : path.string();
  int fd = STDIN_FILENO;
  if (!standardInput) {
    // Non-blocking, so that a FIFO with no writer cannot hold the open.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      int err = errno;
      SetError(error, Describe("cannot open", path, err) +
                          (err == ENOENT ? " (check the name and the folder)" : ""));
      return false;
    }
    struct stat st;
    // Asked of the open descriptor, not the path, so the answer is about the very file that is
    // then read.
    if (::fstat(fd, &st) != 0) {
      int err = errno;
      ::close(fd);
      SetError(error, Describe("cannot read", path, err));
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      SetError(error, "cannot read " + name + ": it is " + KindOf(st.st_mode) +
                          "; give a regular file (or - for standard input)");
      return false;
    }
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
      ::close(fd);
      SetError(error, TooLargeMessage(name, static_cast<uint64_t>(st.st_size), maxBytes));
      return false;
    }
    int flags = ::fcntl(fd, F_GETFL);
    // Non-blocking was wanted only for the open; the reads below are to wait for their data.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Comes after the size check, so the reservation is never above maxBytes.
    out->reserve(static_cast<size_t>(st.st_size));
  }
  uint8_t chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      if (!standardInput) ::close(fd);
      out->clear();
      SetError(error, "cannot read " + name + ": " + std::strerror(err));
      return false;
    }
    if (n == 0) break;
    // Counted again while reading: standard input has no size beforehand, and a file may grow
    // after fstat. The test comes before the insert, so exactly maxBytes bytes pass and one more
    // is refused.
    if (out->size() + static_cast<size_t>(n) > maxBytes) {
      if (!standardInput) ::close(fd);
      out->clear();
      SetError(error, "cannot read " + name + ": it is more than the " + std::to_string(maxBytes) +
                          " bytes such a file can use");
      return false;
    }
    out->insert(out->end(), chunk, chunk + n);
  }
  if (!standardInput) ::close(fd);
  return true;
}

// Creates and changes nothing, so a program can call it before long work; Open runs it again, as
// things may have changed by then.
bool CheckOutput(const fs::path& path, std::string* error) {
  if (IsStandardStream(path)) return true;
  // A path ending in '/' has an empty file name and is refused here too.
  if (path.empty() || path.filename().empty()) {
    SetError(error, "cannot write '" + path.string() + "': not a file name");
    return false;
  }
  fs::path target;
  if (!ResolveLinks(path, &target, error)) return false;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      SetError(error, "cannot write " + path.string() + ": it is a folder; give a file name in it");
      return false;
    }
    // A device, FIFO or socket is written in place, so its own permission counts. A regular file
    // falls through to the folder checks, since the rename needs rights in the folder and not on
    // the old file.
    if (!S_ISREG(st.st_mode)) {
      if (::access(target.c_str(), W_OK) != 0) {
        SetError(error, Describe("cannot write", path, errno));
        return false;
      }
      return true;
    }
  }
  // A regular file is replaced through a new file beside it.
  fs::path folder = FolderOf(target);
  std::error_code ec;
  // Only for the messages: a relative folder is shown in full, so the user sees where it was
  // looked for.
  std::string folderName = fs::absolute(folder, ec).lexically_normal().string();
  while (folderName.size() > 1 && folderName.back() == '/') folderName.pop_back();
  struct stat fst;
  if (::stat(folder.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode)) {
    SetError(error, "cannot write " + path.string() + ": the folder " + folderName +
                        " does not exist; make it first");
    return false;
  }
  // Creating and renaming a file in a folder takes both write and search permission.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    SetError(error, "cannot write " + path.string() + ": the folder " + folderName +
                        " is not writable (" + std::strerror(errno) + ")");
    return false;
  }
  return true;
}

bool CheckOutputFolder(const fs::path& folder, const std::string& option, std::string* error) {
  const std::string cannot = "cannot write into " + folder.string() + ": ";
  struct stat st;
  if (folder.empty()) {
    SetError(error, "cannot write into '': not a folder name (" + option + " takes a folder)");
    return false;
  }
  if (::stat(folder.c_str(), &st) != 0) {
    int err = errno;
    SetError(error, cannot + std::strerror(err) + (err == ENOENT ? "; make it first" : ""));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetError(error, cannot + "it is not a folder (" + option + " takes a folder)");
    return false;
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    SetError(error, cannot + "it is not writable (" + std::strerror(errno) + ")");
    return false;
  }
  return true;
}

OutputFile::~OutputFile() { Abandon(); }

// Can be called in any state and more than once. Standard output has ownsFd_ false and stays open;
// after a successful Commit temp_ is empty, so the finished file is not touched.
void OutputFile::Abandon() {
  if (fd_ >= 0 && ownsFd_) ::close(fd_);
  fd_ = -1;
  ownsFd_ = false;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  gathered_.clear();
}

bool OutputFile::Open(const fs::path& path, std::string* error) {
  Abandon();
  path_ = path;
  written_ = startedTo_ = 0;
  if (IsStandardStream(path)) {
    fd_ = STDOUT_FILENO;
    ownsFd_ = false;
    // Standard output sent to a file can be seeked, a pipe cannot; Rewrite goes by this.
    seekable_ = ::lseek(fd_, 0, SEEK_CUR) >= 0;
    return true;
  }
  if (!CheckOutput(path, error)) return false;
  // The rename must hit the file at the end of the links; renaming over `path` would replace the
  // link itself.
  if (!ResolveLinks(path, &target_, error)) return false;
  struct stat st;
  bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device, FIFO or socket takes the bytes as they come.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
      SetError(error, Describe("cannot write", path, errno));
      return false;
    }
    ownsFd_ = true;
    seekable_ = false;
    return true;
  }
  fs::path folder = FolderOf(target_);
  RemoveLeftOutputsOnce(folder);
  // In the target's own folder, because rename cannot cross file systems.
  std::string temp = (folder / TemporaryName(target_.filename().string())).string();
  // mkostemp writes the chosen letters over the X's in the string's own buffer, so `temp` then
  // holds the real name.
  fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd_ < 0) {
    SetError(error, Describe("cannot write", path, errno));
    return false;
  }
  ownsFd_ = true;
  // Set only now that the file exists, so Abandon never unlinks a name this object did not create.
  temp_ = temp;
  seekable_ = true;
  // mkostemp creates the file as 0600. A replaced file keeps its permission bits, and a new one
  // gets what a plain open would have given it.
  mode_t mode = exists ? (st.st_mode & 07777) : NewFileMode();
  if (::fchmod(fd_, mode) != 0) {
    // Saved first, because the close and unlink in Abandon may change errno.
    int err = errno;
    Abandon();
    SetError(error, Describe("cannot write", path, err));
    return false;
  }
  return true;
}

bool OutputFile::Write(const void* data, size_t size, std::string* error) {
  if (fd_ < 0) {
    SetError(error, "cannot write " + path_.string() + ": not open");
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  // In-place outputs are not gathered, so a program reading the pipe gets each Write at once.
  if (temp_.empty()) return WriteOut(bytes, size, error);
  // What was gathered goes out before a large block is written directly, which keeps the bytes in
  // order. Past these two lines the new bytes fit within kGatherBytes.
  if (gathered_.size() + size > kGatherBytes && !Flush(error)) return false;
  if (size >= kGatherBytes) return WriteOut(bytes, size, error);
  if (gathered_.capacity() < kGatherBytes) gathered_.reserve(kGatherBytes);
  gathered_.insert(gathered_.end(), bytes, bytes + size);
  return true;
}

bool OutputFile::Flush(std::string* error) {
  if (gathered_.empty()) return true;
  bool ok = WriteOut(gathered_.data(), gathered_.size(), error);
  // Emptied after a failure too: the bytes are not tried a second time.
  gathered_.clear();
  return ok;
}

bool OutputFile::WriteOut(const uint8_t* bytes, size_t size, std::string* error) {
  int err = 0;
  if (!WriteAll(fd_, bytes, size, &err)) {
    SetError(error, Describe("cannot write", path_, err));
    return false;
  }
  // Counts what the system has taken; bytes still in gathered_ are not in it.
  written_ += size;
  StartWriteback();
  return true;
}

void OutputFile::StartWriteback() {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  // Commit's fsync then waits only for the last stretch: the disk takes the
  // rest while the file is still being made.
  constexpr uint64_t kStretch = 1 << 20;
  // With 1.5 MiB written and nothing started, all 1.5 MiB are started, and the next start comes at
  // 2.5 MiB or later. The call's result is not looked at, since Commit's fsync is what decides.
  if (temp_.empty() || written_ - startedTo_ < kStretch) return;
  ::sync_file_range(fd_, static_cast<off_t>(startedTo_), static_cast<off_t>(written_ - startedTo_),
                    SYNC_FILE_RANGE_WRITE);
  startedTo_ = written_;
#endif
}

bool OutputFile::Rewrite(uint64_t offset, const void* data, size_t size, std::string* error) {
  // Returns false here without setting a message, so a caller must know that pipes and devices end
  // up here.
  if (fd_ < 0 || !seekable_) return false;
  // The bytes to replace may still be in gathered_; written out later, they would land after this
  // change instead of under it.
  if (!Flush(error)) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    // pwrite leaves the file position alone, so the next Write goes on at the end.
    ssize_t n = ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetError(error, Describe("cannot write", path_, errno));
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::Commit(std::string* error) {
  if (fd_ < 0) {
    SetError(error, "cannot write " + path_.string() + ": not open");
    return false;
  }
  int err = 0;
  // Nothing is renamed or synced here, and standard output is let go of but not closed.
  if (temp_.empty()) {
    // In place: a device or FIFO, or standard output.
    if (ownsFd_ && ::close(fd_) != 0) err = errno;
    fd_ = -1;
    ownsFd_ = false;
    if (err != 0) {
      SetError(error, Describe("cannot write", path_, err));
      return false;
    }
    return true;
  }
  if (!Flush(error)) {
    Abandon();
    return false;
  }
  // The order matters: the data must be on the disk before the rename gives it the target's name,
  // or a crash could leave that name on an incomplete file.
  if (::fsync(fd_) != 0) err = errno;
  // The close happens whatever fsync said, but the first error is the one reported.
  if (::close(fd_) != 0 && err == 0) err = errno;
  fd_ = -1;
  ownsFd_ = false;
  if (err == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
  if (err != 0) {
    // fd_ is already -1, so this only removes the temporary; the old target stays as it was.
    Abandon();
    SetError(error, Describe("cannot write", path_, err));
    return false;
  }
  temp_.clear();
  return true;
}

// Unlike RemoveLeftOutputsOnce it looks at the folder on every call.
void RemoveLeftOutputs(const fs::path& output) {
  fs::path target;
  if (IsStandardStream(output) || !ResolveLinks(output, &target, nullptr)) return;
  RemoveLeftOutputsIn(FolderOf(target));
}

bool WriteScratchFile(const fs::path& path, const void* data, size_t size, std::string* error) {
  // O_EXCL refuses a name that exists, even as a link, so the unlink after a failed write can only
  // hit the file made here. Mode 0600 keeps it to its owner.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    SetError(error, Describe("cannot write", path, errno));
    return false;
  }
  int err = 0;
  bool written = WriteAll(fd, static_cast<const uint8_t*>(data), size, &err);
  // Some file systems report a failed write only at close. An earlier write error is kept.
  if (::close(fd) != 0 && written) {
    written = false;
    err = errno;
  }
  if (!written) {
    ::unlink(path.c_str());
    SetError(error, Describe("cannot write", path, err));
  }
  return written;
}

bool WriteFileAtomic(const fs::path& path, const void* data, size_t size, std::string* error) {
  OutputFile out;
  // The first step that fails ends the chain with its message, and the destructor of `out` then
  // removes the temporary.
  return out.Open(path, error) && out.Write(data, size, error) && out.Commit(error);
}

}  // namespace support
