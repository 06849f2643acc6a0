#include "intro_files/session.h"

#include "intro_files/module_form.h"
#include "intro_files/song.h"
#include "player/loader/loader.h"
#include "player/loader/scramble.h"
#include "player/memory/player_memory.h"
#include "player/mixer/mixer.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/work_folder.h"

namespace intro_files {

namespace {

// The session's work folder; none is an output that cannot be written.
std::filesystem::path MakeSessionFolder() {
  try {
    return support::MakeWorkFolder("introtool");
  } catch (const support::NoWorkFolder& e) {
    throw support::Failure(e.what(), support::kCannotWrite);
  }
}

}  // namespace

Session::Session(const std::vector<uint8_t>& module, pc::MachineConfig config, pc::HostHooks* hooks)
    : folder_(MakeSessionFolder()) {
  std::string error;
  if (!support::WriteScratchFile(folder_ / "mod", module.data(), module.size(), &error)) {
    std::filesystem::remove_all(folder_);
    throw support::Failure(error);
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
  if (status != -1) throw support::Failure(name + ": " + session.EndMessage(status, "the toggle"));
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
  intro_files::ModuleFile found = intro_files::DetectModuleForm(bytes);
  if (!intro_files::IsModule(found.form)) throw support::Failure(intro_files::ModuleFileMessage(name, found));
  // A module already in the stored form is packed from its plain form like
  // any other, which gives its own bytes back (padded when short): packing
  // twice is then harmless, where scrambling it once more would hand the
  // intro a plain file that it reads as garbage.
  if (uint8_t r = LoadResult(found.plain)) {
    throw support::Failure(name + ": the intro's loader refuses it (LoadModule result " + std::to_string(r) +
                         "); see introtool info");
  }
  *alreadyStored = intro_files::IsStored(found.form);
  return ToggleBytes(found.plain, true, name);
}

}  // namespace intro_files
