#include "tools/introtool/session.h"

#include "player/loader/loader.h"
#include "player/loader/scramble.h"
#include "player/memory/player_memory.h"
#include "player/mixer/mixer.h"
#include "support/files.h"
#include "support/module_form.h"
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

bool PackModule(const std::vector<uint8_t>& bytes, const std::string& name, std::vector<uint8_t>* stored,
                bool* alreadyStored, std::string* error) {
  support::ModuleFile found = support::DetectModuleForm(bytes);
  if (!support::IsModule(found.form)) {
    *error = support::ModuleFileMessage(name, found);
    return false;
  }
  // A module already in the stored form is packed from its plain form like
  // any other, which gives its own bytes back (padded when short): packing
  // twice is then harmless, where scrambling it once more would hand the
  // intro a plain file that it reads as garbage.
  if (uint8_t r = LoadResult(found.plain)) {
    *error = name + ": the intro's loader refuses it (LoadModule result " + std::to_string(r) + "); see introtool info";
    return false;
  }
  *alreadyStored = support::IsStored(found.form);
  if (!ToggleBytes(found.plain, true, stored, error)) {
    *error = name + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace introtool
