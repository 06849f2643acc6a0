#include "tools/introtool/session.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <atomic>

#include "player/loader/loader.h"
#include "player/loader/scramble.h"
#include "player/memory/player_memory.h"
#include "player/mixer/mixer.h"
#include "support/files.h"

namespace introtool {

namespace {

constexpr char kFolderPrefix[] = "introtool-";

// Work folders left by runs that ended without cleaning up (killed, or a
// power cut): introtool-PID-N of this user whose process is gone.
void RemoveAbandonedFolders(const std::filesystem::path& base) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(kFolderPrefix, 0) != 0) continue;
    char* end = nullptr;
    long pid = std::strtol(name.c_str() + sizeof kFolderPrefix - 1, &end, 10);
    struct stat st;
    if (pid <= 0 || *end != '-' || ::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::getuid()) {
      continue;
    }
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) std::filesystem::remove_all(entry.path(), ec);
  }
}

std::filesystem::path NewFolder() {
  static std::atomic<int> counter{0};
  auto base = std::filesystem::temp_directory_path();
  static bool tidied = false;
  if (!tidied) {
    tidied = true;
    RemoveAbandonedFolders(base);
  }
  for (;;) {
    auto p = base / (kFolderPrefix + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::error_code ec;
    if (std::filesystem::create_directory(p, ec)) return p;
    if (ec) throw std::runtime_error("cannot make a work folder in " + base.string() + ": " + ec.message());
  }
}
}  // namespace

Session::Session(const std::vector<uint8_t>& module, pc::MachineConfig config, pc::HostHooks* hooks)
    : folder_(NewFolder()) {
  std::string error;
  if (!support::WriteFileAtomic(folder_ / "mod", module.data(), module.size(), &error)) {
    std::filesystem::remove_all(folder_);
    throw std::runtime_error(error);
  }
  config.directory = folder_;
  machine_ = std::make_unique<pc::Machine>(config, hooks ? hooks : &errors_);
}

Session::~Session() {
  machine_.reset();
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

int Session::Run(const std::function<void()>& program) {
  pc::MachineScope scope(*machine_);
  player::ResetPlayerMemory();
  try {
    program();
  } catch (const pc::ProgramExit& e) {
    return e.status;
  }
  return -1;
}

std::vector<uint8_t> Session::ReadModule() const {
  std::vector<uint8_t> bytes;
  std::string error;
  support::ReadWholeFile(folder_ / "mod", &bytes, &error);
  return bytes;
}

bool ToggleBytes(const std::vector<uint8_t>& in, bool pad, std::vector<uint8_t>* out, std::string* error) {
  std::vector<uint8_t> padded = in;
  if (pad && padded.size() <= player::kScrambledEnd) padded.resize(player::kScrambledEnd + 1, 0);
  Session session(padded);
  int status = session.Run(player::ToggleModuleScramble);
  if (status != -1) {
    *error = session.errorText().empty() ? "the toggle stopped with status " + std::to_string(status)
                                         : session.errorText();
    while (!error->empty() && error->back() == '\n') error->pop_back();
    return false;
  }
  *out = session.ReadModule();
  return true;
}

uint8_t LoadResult(const std::vector<uint8_t>& module) {
  Session session(module);
  uint8_t result = 0;
  session.Run([&] {
    if (player::PlayerInit(12000, 0x0378) != 0) {
      result = player::kLoadNoMemory;
      return;
    }
    uint8_t name[65] = {3, 'm', 'o', 'd'};
    result = player::LoadModule(name);
    player::PlayerShutdown();
  });
  return result;
}

}  // namespace introtool
