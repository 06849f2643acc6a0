// Whole files in and out, as every program here reads its inputs and writes
// its outputs.
//
// Inputs: "-" is standard input; any other name must be a regular file (a
// FIFO, device or folder is refused at once, never waited on), and a file
// larger than the caller's limit is refused before it is read.
//
// Outputs: "-" is standard output. A symbolic link is followed and the file
// it points to is written; the link stays. A device, FIFO or socket is
// written in place. A folder is refused. A regular file (or a new one) is
// replaced in one rename from a temporary file in the same folder, so it is
// never seen half written; the new file keeps the old one's permission bits.
// Other hard links to the old file keep the old contents, and the new file
// belongs to whoever writes it.
//
// The temporary file is named .NAME.PROGRAM-PID-HOST.XXXXXX. One that a run
// killed outright left behind is removed by the next output any program here
// writes into that folder on that host, once no process of that id runs
// (the rule of the work folders, work_folder.h); one whose process runs is
// never touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace support {

constexpr size_t kNoSizeLimit = std::numeric_limits<size_t>::max();

// Reads the whole of `path` ("-": standard input), at most maxBytes of it.
// On failure returns false and says why in *error, naming the file.
bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>* out, std::string* error,
                   size_t maxBytes = kNoSizeLimit);
// What ReadWholeFile says of a file of `size` bytes over its limit.
std::string TooLargeMessage(const std::string& name, uint64_t size, size_t maxBytes);

// Says, before any work is done, whether `path` can be written as an output:
// false with *error when it is a folder, or its folder is missing or cannot
// be written to.
bool CheckOutput(const std::filesystem::path& path, std::string* error);

// The same for a folder that outputs are written into (`option` names it in
// the message, e.g. "--out-dir"): false with *error when it is missing, is
// not a folder or cannot be written to.
bool CheckOutputFolder(const std::filesystem::path& folder, const std::string& option, std::string* error);

// An output written in pieces, with the rules above. Nothing is in place
// until Commit succeeds; destroying it before then removes the temporary
// file (a device, FIFO or standard output keeps what was written).
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Open(const std::filesystem::path& path, std::string* error);
  bool Write(const void* data, size_t size, std::string* error);
  // Overwrites bytes already written at `offset`; false (no error) when the
  // output cannot seek (a pipe, a terminal).
  bool Rewrite(uint64_t offset, const void* data, size_t size, std::string* error);
  bool seekable() const { return seekable_; }
  bool Commit(std::string* error);
  // The name the output was opened with, for messages.
  const std::filesystem::path& path() const { return path_; }

 private:
  void Abandon();
  // Once a stretch of new bytes has been written, hands them to the disk
  // without waiting for them.
  void StartWriteback();
  // Hands the gathered bytes to the kernel.
  bool Flush(std::string* error);
  bool WriteOut(const uint8_t* bytes, size_t size, std::string* error);

  std::filesystem::path path_;    // as given
  std::filesystem::path target_;  // the regular file to replace, links resolved
  std::string temp_;              // the temporary file, while there is one
  int fd_ = -1;
  bool ownsFd_ = false;
  bool seekable_ = false;
  uint64_t written_ = 0;    // bytes handed to the kernel
  uint64_t startedTo_ = 0;  // the writeback of bytes before this has begun
  // A regular file's bytes, gathered into writes of kGatherBytes: the
  // kernel takes a mebibyte at once for a quarter less processor time
  // than in the pieces a render gives (32 KiB). A stream gets each piece as it
  // comes, for a reader that plays it as it comes.
  static constexpr size_t kGatherBytes = size_t{1} << 20;
  std::vector<uint8_t> gathered_;
};

// Writes size bytes to path as a whole, with the rules above. On failure
// returns false, says why in *error, and leaves the target as it was.
bool WriteFileAtomic(const std::filesystem::path& path, const void* data, size_t size, std::string* error);

inline bool WriteFileAtomic(const std::filesystem::path& path, std::string_view text, std::string* error) {
  return WriteFileAtomic(path, text.data(), text.size(), error);
}

// Removes now the temporary files that runs killed outright left beside
// `output` (in the folder its links end in), as the first output a run
// writes there does: for a run that saw one of its workers killed.
void RemoveLeftOutputs(const std::filesystem::path& output);

// A new file in a work folder of the run's own (work_folder.h), which goes
// with the run: made where nothing was (never through a link), written in
// place, without waiting for the disk. On failure, false with *error, and
// no file.
bool WriteScratchFile(const std::filesystem::path& path, const void* data, size_t size, std::string* error);

}  // namespace support
