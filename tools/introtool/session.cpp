#include "tools/introtool/session.h"

#include "player/loader/loader.h"
#include "player/loader/scramble.h"
#include "player/memory/player_memory.h"
#include "player/mixer/mixer.h"
#include "support/files.h"
#include "support/module_form.h"
#include "support/work_folder.h"
#include "tools/common/failure.h"
#include "tools/introtool/song.h"

namespace introtool {

namespace {

// The session's work folder; none is an output that cannot be written.
std::filesystem::path MakeSessionFolder() {
  try {
    return support::MakeWorkFolder("introtool");
  } catch (const support::NoWorkFolder& e) {
    throw tools::Failure(e.what(), tools::kCannotWrite);
  }
}

}  // namespace

Session::Session(const std::vector<uint8_t>& module, pc::MachineConfig config, pc::HostHooks* hooks)
    : folder_(MakeSessionFolder()) {
  std::string error;
  if (!support::WriteScratchFile(folder_ / "mod", module.data(), module.size(), &error)) {
    std::filesystem::remove_all(folder_);
    throw tools::Failure(error);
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

std::string Session::EndMessage(int status, const std::string& program) const {
  std::string message = errorText().empty() ? program + " stopped with status " + std::to_string(status) : errorText();
  while (!message.empty() && message.back() == '\n') message.pop_back();
  return message;
}

std::vector<uint8_t> Session::ReadModule() const {
  std::vector<uint8_t> bytes;
  std::string error;
  support::ReadWholeFile(folder_ / "mod", &bytes, &error);
  return bytes;
}

std::vector<uint8_t> ToggleBytes(const std::vector<uint8_t>& in, bool pad, const std::string& name) {
  std::vector<uint8_t> padded = in;
  if (pad && padded.size() <= player::kScrambledEnd) padded.resize(player::kScrambledEnd + 1, 0);
  Session session(padded);
  int status = session.Run(player::ToggleModuleScramble);
  if (status != -1) throw tools::Failure(name + ": " + session.EndMessage(status, "the toggle"));
  return session.ReadModule();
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

std::vector<uint8_t> PackModule(const std::vector<uint8_t>& bytes, const std::string& name, bool* alreadyStored) {
  support::ModuleFile found = support::DetectModuleForm(bytes);
  if (!support::IsModule(found.form)) throw tools::Failure(support::ModuleFileMessage(name, found));
  // A module already in the stored form is packed from its plain form like
  // any other, which gives its own bytes back (padded when short): packing
  // twice is then harmless, where scrambling it once more would hand the
  // intro a plain file that it reads as garbage.
  if (uint8_t r = LoadResult(found.plain)) {
    throw tools::Failure(name + ": the intro's loader refuses it (LoadModule result " + std::to_string(r) +
                         "); see introtool info");
  }
  *alreadyStored = support::IsStored(found.form);
  return ToggleBytes(found.plain, true, name);
}

}  // namespace introtool
