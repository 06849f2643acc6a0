// The player's own code run on a module file: on a private emulated PC
// whose current directory is a fresh folder holding the module as "mod".
// The intro's own toggle makes a file's other form, and a module is packed
// into the form the intro keeps it in (introtool pack, the web page).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace intro_files {

class Session {
 public:
  // A machine over a new temporary folder; `module` is written there as
  // "mod" (a support::Failure when it cannot be).
  Session(const std::vector<uint8_t>& module, pc::MachineConfig config = {}, pc::HostHooks* hooks = nullptr);
  ~Session();

  pc::Machine& machine() { return *machine_; }
  const std::filesystem::path& folder() const { return folder_; }
  // Runs `program` on the machine until it returns or the program ends;
  // the status of an end, or -1 for a return. The run time's messages
  // land in errorText().
  int Run(const std::function<void()>& program);
  const std::string& errorText() const { return errors_.text; }
  // Why a run ended with `status`: the run time's message, or when it said
  // nothing, that `program` ("the player") stopped with that status.
  std::string EndMessage(int status, const std::string& program) const;
  std::vector<uint8_t> ReadModule() const;

 private:
  struct Errors : pc::HostHooks {
    void OnStandardError(std::string_view t) override { text += t; }
    std::string text;
  } errors_;
  std::filesystem::path folder_;
  std::unique_ptr<pc::Machine> machine_;
};

// The other form of a module file, made by the intro's own toggle. With
// `pad`, a module shorter than the scrambled region is first padded with
// zeros (which the loader never reads); without, it is the toggle's error,
// thrown as a support::Failure whose message starts with `name`.
std::vector<uint8_t> ToggleBytes(const std::vector<uint8_t>& in, bool pad, const std::string& name);

// LoadModule's result for a plain module, after PlayerInit.
uint8_t LoadResult(const std::vector<uint8_t>& module);

// A module file's bytes, in either form, as the intro reads them: in the
// stored form, padded when short. Throws a support::Failure, whose message
// starts with `name`, for what is no module of this player or what its
// loader refuses. *alreadyStored tells a file that was stored.
std::vector<uint8_t> PackModule(const std::vector<uint8_t>& bytes, const std::string& name, bool* alreadyStored);

}  // namespace intro_files
