// A host for tests: actions at virtual times, and a record of every port
// access of the run.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "tests/temp_folder.h"
#include "hosts/common/run_intro.h"
#include "platform/machine.h"
#include "tests/intro/intro_files.h"

#include <unistd.h>

namespace testing_support {

class ScriptHooks : public pc::HostHooks {
 public:
  void At(pc::Ticks t, std::function<void(pc::Machine&)> action) { actions_.emplace(t, std::move(action)); }
  void AtSeconds(double s, std::function<void(pc::Machine&)> action) {
    At(static_cast<pc::Ticks>(s * pc::kPitClockHz), std::move(action));
  }
  void Key(double s, pc::KeyCode key, double holdSeconds = 0.1) {
    AtSeconds(s, [key](pc::Machine& m) { m.keyboard().Press(key); });
    AtSeconds(s + holdSeconds, [key](pc::Machine& m) { m.keyboard().Release(key); });
  }
  void Bind(pc::Machine* m) { machine_ = m; }
  // Looks at the machine at every timer clock until `watch` returns true.
  void Watch(std::function<bool(pc::Machine&)> watch) { watch_ = std::move(watch); }

  pc::Ticks NextEventTime() override {
    pc::Ticks next = actions_.empty() ? pc::kNever : actions_.begin()->first;
    return watch_ ? std::min(next, machine_->now() + 1) : next;
  }
  void OnEvent(pc::Ticks now) override {
    if (watch_ && watch_(*machine_)) watch_ = nullptr;
    while (!actions_.empty() && actions_.begin()->first <= now) {
      auto action = std::move(actions_.begin()->second);
      actions_.erase(actions_.begin());
      action(*machine_);
    }
  }
  void OnStandardError(std::string_view text) override { standardError += text; }

  std::string standardError;

 private:
  std::multimap<pc::Ticks, std::function<void(pc::Machine&)>> actions_;
  std::function<bool(pc::Machine&)> watch_;
  pc::Machine* machine_ = nullptr;
};

// A folder of its own for one run, with the intro's two files in it
// (unless `withFiles` is false).
struct RunFolder {
  explicit RunFolder(bool withFiles = true) {
    path = MakeTempFolder("intro-run");
    if (withFiles) WriteIntroFiles(path);
  }
  ~RunFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

// One run of the intro on a fresh machine with a script; the port log
// covers the whole run.
struct ScriptedRun {
  explicit ScriptedRun(pc::MachineConfig config = {}, bool withFiles = true, double limitSeconds = 600)
      : folder(withFiles), machine(WithFolder(config, folder.path), &hooks) {
    hooks.Bind(&machine);
    machine.bus().Record(&log);
    hooks.AtSeconds(limitSeconds, [](pc::Machine&) { throw pc::MachineStop{124, "script ran out"}; });
  }
  static pc::MachineConfig WithFolder(pc::MachineConfig c, const std::filesystem::path& p) {
    c.directory = p;
    return c;
  }
  hosts::IntroResult Run() { return hosts::RunIntro(machine); }
  std::filesystem::path dir() const { return folder.path; }

  RunFolder folder;

  // The frames the frame loop ran: its key test is a read of port 0x60 that
  // is not the BIOS keyboard routine's (which ends its interrupt next).
  int FramesRun() const;

  ScriptHooks hooks;
  pc::Machine machine;
  std::vector<pc::PortAccess> log;
};

inline int ScriptedRun::FramesRun() const {
  int frames = 0;
  bool sawPoll = false;
  for (size_t i = 0; i < log.size(); ++i) {
    const pc::PortAccess& a = log[i];
    if (!a.write && a.port == pc::kInputStatusPort) sawPoll = true;
    if (!sawPoll || a.write || a.port != pc::kKeyboardDataPort) continue;
    bool biosRead = i + 1 < log.size() && log[i + 1].write && log[i + 1].port == pc::kPicCommandPort;
    if (!biosRead) ++frames;
  }
  return frames;
}

}  // namespace testing_support
