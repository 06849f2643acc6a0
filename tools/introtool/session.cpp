#include "tools/introtool/session.h"

#include "player/loader/loader.h"
#include "player/loader/scramble.h"
#include "player/memory/player_memory.h"
#include "player/mixer/mixer.h"
#include "support/files.h"
#include "support/work_folder.h"
#include "tools/introtool/song.h"

namespace introtool {

Session::Session(const std::vector<uint8_t>& module, pc::MachineConfig config, pc::HostHooks* hooks)
    : folder_(support::MakeWorkFolder("introtool")) {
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
    // The device makes no difference to the loader: an 8-bit DAC at LPT1's port.
    result = LoadSong({0x0378});
    if (result == 0) player::PlayerShutdown();
  });
  return result;
}

}  // namespace introtool
