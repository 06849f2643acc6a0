/*
 * Encodes frames and sound into one video in two ffmpeg runs. Start spawns the first, which reads
 * raw frames from a pipe, while the sound collects in a WAV file beside its output in a work
 * folder. WriteFrame and WriteSound then feed the two in any interleaving, and Finish closes both,
 * runs a second ffmpeg to join them and copies the result out. Abandon is the shared cleanup, and
 * a reset audioFile_ tells later calls that the writer has ended.
 */
#include "hosts/cap/video.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/sound/blip.h"
#include "support/files.h"
#include "support/wav.h"
#include "support/work_folder.h"

extern char** environ;

namespace hosts {

namespace {

// The display's frame rate exactly: 25175000 dots a second, 800 x 449 a frame.
constexpr const char* kFrameRate = "25175000/359200";

// Starts args[0] with args as its argv. With stdinPipe the child reads from a new pipe whose write
// end the caller then owns; with null it reads /dev/null.
bool Spawn(const std::vector<std::string>& args, int* stdinPipe, pid_t* pid, std::string* error) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int fds[2] = {-1, -1};
  if (stdinPipe) {
    if (pipe(fds) != 0) {
      *error = std::string("cannot make a pipe: ") + std::strerror(errno);
      return false;
    }
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    // A child holding the write end of its own input pipe would never see end of file.
    posix_spawn_file_actions_addclose(&actions, fds[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  // ffmpeg runs in a process group of its own, so that Ctrl+C at the
  // terminal reaches introcap alone, which then ends the run and the video
  // properly.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  // The program is given by path: nothing of the user's input reaches a shell.
  int rc = posix_spawn(pid, args[0].c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy of the read end gone, a write fails once ffmpeg exits instead of
  // blocking on a full pipe.
  if (stdinPipe) close(fds[0]);
  // posix_spawn returns its error number rather than setting errno.
  if (rc != 0) {
    if (stdinPipe) close(fds[1]);
    *error = "cannot start " + args[0] + ": " + std::strerror(rc);
    return false;
  }
  if (stdinPipe) *stdinPipe = fds[1];
  return true;
}

// Reaps the child; only a normal exit with status 0 counts as success. A child ended by a signal
// has no exit status and is reported as -1.
bool Wait(pid_t pid, const std::string& what, std::string* error) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      *error = what + ": " + std::strerror(errno);
      return false;
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = what + " failed (ffmpeg status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
    return false;
  }
  return true;
}

// The finished video into its place, by the rules of every output.
bool CopyToOutput(const std::filesystem::path& from, const std::filesystem::path& to, std::string* error) {
  int fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot read the encoded video " + from.string() + ": " + std::strerror(errno);
    return false;
  }
  support::OutputFile out;
  bool ok = out.Open(to, error);
  // Copied 1 MiB at a time, so memory use does not grow with the video.
  std::vector<uint8_t> chunk(1 << 20);
  while (ok) {
    ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read the encoded video " + from.string() + ": " + std::strerror(errno);
      ok = false;
    } else if (n == 0) {
      break;
    } else {
      ok = out.Write(chunk.data(), static_cast<size_t>(n), error);
    }
  }
  close(fd);
  // Commit runs only after the whole file was read and written, so a failed copy is never
  // committed.
  return ok && out.Commit(error);
}

}  // namespace

std::string FindFfmpeg() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // An empty entry is skipped, not taken as the current directory. For "/a::/b" the candidates are
  // /a/ffmpeg and /b/ffmpeg; after a trailing colon start equals the size, which substr still
  // accepts.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/ffmpeg";
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

VideoWriter::~VideoWriter() { Abandon(); }

// Safe to repeat: each member is reset once released, so the destructor finds nothing left to do
// after Finish or an earlier failure.
void VideoWriter::Abandon() {
  audioFile_.reset();  // the work folder goes below
  if (pipe_ >= 0) close(pipe_);
  pipe_ = -1;
  // The guard matters: kill with -1 would signal every process this user may signal.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  if (!workDir_.empty()) std::filesystem::remove_all(workDir_, ec);
  workDir_.clear();
}

bool VideoWriter::Start(const std::filesystem::path& out, int width, int height, std::string* error) {
  std::string ffmpeg = FindFfmpeg();
  if (ffmpeg.empty()) {
    *error = "--video needs ffmpeg, which is not installed: install it with sudo apt-get install ffmpeg (or ./run-tests, which installs the test and capture tools); no video was written";
    return false;
  }
  if (!support::CheckOutput(out, error)) return false;
  out_ = out;
  // The encoder's files go to a folder of their own under the system's
  // temporary folder, never beside the output (which may be a device).
  try {
    workDir_ = support::MakeWorkFolder("introcap-video");
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
  // Standard output, a FIFO or a name without an extension get Matroska,
  // which can be written as a stream.
  std::string extension = out.extension().string();
  if (out == "-" || extension.empty()) extension = ".mkv";
  video_ = workDir_ / "frames.mkv";
  audio_ = workDir_ / "sound.wav";
  // The extension is kept because ffmpeg chooses the container from the output name: run.mp4 is
  // built as video.mp4, "-" as video.mkv.
  partial_ = workDir_ / ("video" + extension);
  // Three bytes a pixel: 640 x 480 gives 921600 bytes a frame.
  frameBytes_ = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  audioFile_ = std::make_unique<support::OutputFile>();
  if (!audioFile_->Open(audio_, error) ||
      !audioWav_.Begin(audioFile_.get(), pc::kSoundRate, support::WavStream::kUnknownLength, error)) {
    Abandon();
    return false;
  }
  // Otherwise a write after ffmpeg has exited would kill this process; ignored, it returns EPIPE
  // and WriteFrame can report it.
  signal(SIGPIPE, SIG_IGN);
  // Raw video has no header, so size, pixel format and rate must be given here and match what
  // WriteFrame sends. The yuv420p output needs an even width and height.
  return Spawn({ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt",
                "rgb24", "-s", std::to_string(width) + "x" + std::to_string(height), "-framerate", kFrameRate,
                "-i", "pipe:0", "-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv420p",
                video_.string()},
               &pipe_, &pid_, error);
}

bool VideoWriter::WriteFrame(const std::vector<uint8_t>& rgb, std::string* error) {
  // ffmpeg splits the stream by byte count alone, so one frame of another length would shift all
  // that follow.
  if (rgb.size() != frameBytes_) {
    *error = "a frame of the wrong size";
    return false;
  }
  size_t done = 0;
  // A pipe may take only part of a frame at a time; the write blocks while ffmpeg is behind, which
  // holds the run to the encoder's speed.
  while (done < rgb.size()) {
    ssize_t n = write(pipe_, rgb.data() + done, rgb.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = "ffmpeg stopped taking frames for " + out_.string() +
               " (its own message, if it gave one, is above); no video was written";
      // Kept so that Finish can give the real cause after Abandon has cleared the rest.
      failed_ = *error;
      Abandon();
      return false;
    }
    done += static_cast<size_t>(n);
  }
  ++frames_;
  return true;
}

bool VideoWriter::WriteSound(const int16_t* samples, size_t count, std::string* error) {
  if (!audioFile_) {
    *error = "no video was written: it was abandoned after an error";
    return false;
  }
  if (!audioWav_.Write(samples, count, error)) {
    *error = "cannot write the sound of " + out_.string() + ": " + *error + "; no video was written";
    failed_ = *error;
    Abandon();
    return false;
  }
  return true;
}

bool VideoWriter::Finish(std::string* error) {
  if (!audioFile_) {
    *error = failed_.empty() ? "no video was written: it was abandoned after an error" : failed_;
    return false;
  }
  // End of file on its input is what makes the encoder finish frames.mkv and exit, so this must
  // precede the wait.
  close(pipe_);
  pipe_ = -1;
  pid_t encoder = pid_;
  // Cleared before the wait, so that Abandon does not signal or wait for a process already reaped.
  pid_ = -1;
  if (!Wait(encoder, "encoding the frames", error)) {
    Abandon();
    return false;
  }
  // The WAV must be complete and in place before the second ffmpeg opens it.
  if (!audioWav_.Finish(error) || !audioFile_->Commit(error)) {
    Abandon();
    return false;
  }
  audioFile_.reset();
  pid_t muxer = -1;
  std::string ffmpeg = FindFfmpeg();
  // The frames are copied as already encoded; only the sound is compressed here.
  if (!Spawn({ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", video_.string(), "-i",
              audio_.string(), "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k",
              partial_.string()},
             nullptr, &muxer, error) ||
      !Wait(muxer, "muxing the sound", error)) {
    Abandon();
    return false;
  }
  // The result is held because partial_ lies in the work folder and must be copied before that is
  // removed.
  bool copied = CopyToOutput(partial_, out_, error);
  Abandon();  // removes the work folder
  return copied;
}

}  // namespace hosts
