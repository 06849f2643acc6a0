#include "hosts/cap/video.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/wav.h"

extern char** environ;

namespace hosts {

namespace {

// The display's frame rate exactly: 25175000 dots a second, 800 x 449 a frame.
constexpr const char* kFrameRate = "25175000/359200";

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
    posix_spawn_file_actions_addclose(&actions, fds[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  // The program is given by path: nothing of the user's input reaches a shell.
  int rc = posix_spawn(pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (stdinPipe) close(fds[0]);
  if (rc != 0) {
    if (stdinPipe) close(fds[1]);
    *error = "cannot start " + args[0] + ": " + std::strerror(rc);
    return false;
  }
  if (stdinPipe) *stdinPipe = fds[1];
  return true;
}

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

}  // namespace

std::string FindFfmpeg() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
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

void VideoWriter::Abandon() {
  if (pipe_ >= 0) close(pipe_);
  pipe_ = -1;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  std::error_code ec;
  for (const auto& p : {video_, audio_, partial_}) {
    if (!p.empty()) std::filesystem::remove(p, ec);
  }
}

bool VideoWriter::Start(const std::filesystem::path& out, int width, int height, std::string* error) {
  std::string ffmpeg = FindFfmpeg();
  if (ffmpeg.empty()) {
    *error = "--video needs ffmpeg, which is not installed (Debian package ffmpeg); no video was written";
    return false;
  }
  out_ = out;
  std::string stem = out.filename().string();
  video_ = out.parent_path() / ("." + stem + ".frames.mkv");
  audio_ = out.parent_path() / ("." + stem + ".sound.wav");
  partial_ = out.parent_path() / ("." + stem + ".partial" + out.extension().string());
  frameBytes_ = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  signal(SIGPIPE, SIG_IGN);
  return Spawn({ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt",
                "rgb24", "-s", std::to_string(width) + "x" + std::to_string(height), "-framerate", kFrameRate,
                "-i", "pipe:0", "-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv420p",
                video_.string()},
               &pipe_, &pid_, error);
}

bool VideoWriter::WriteFrame(const std::vector<uint8_t>& rgb, std::string* error) {
  if (rgb.size() != frameBytes_) {
    *error = "a frame of the wrong size";
    return false;
  }
  size_t done = 0;
  while (done < rgb.size()) {
    ssize_t n = write(pipe_, rgb.data() + done, rgb.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = "ffmpeg stopped taking frames";
      Abandon();
      return false;
    }
    done += static_cast<size_t>(n);
  }
  ++frames_;
  return true;
}

bool VideoWriter::Finish(const std::vector<int16_t>& sound, std::string* error) {
  close(pipe_);
  pipe_ = -1;
  pid_t encoder = pid_;
  pid_ = -1;
  if (!Wait(encoder, "encoding the frames", error)) {
    Abandon();
    return false;
  }
  if (!support::WriteWav(audio_, sound, 48000, error)) {
    Abandon();
    return false;
  }
  pid_t muxer = -1;
  std::string ffmpeg = FindFfmpeg();
  if (!Spawn({ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", video_.string(), "-i",
              audio_.string(), "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k",
              partial_.string()},
             nullptr, &muxer, error) ||
      !Wait(muxer, "muxing the sound", error)) {
    Abandon();
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(partial_, out_, ec);
  if (ec) {
    *error = "cannot write " + out_.string() + ": " + ec.message();
    Abandon();
    return false;
  }
  partial_.clear();
  Abandon();  // removes the two intermediate files
  return true;
}

}  // namespace hosts
