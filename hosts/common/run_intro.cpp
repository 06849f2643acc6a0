#include "hosts/common/run_intro.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <filesystem>
#include <string>

#include "hosts/common/module_check.h"
#include "intro/intro.h"
#include "intro_files/module_form.h"
#include "platform/dos.h"
#include "support/printable.h"

namespace hosts {

namespace {

// An advisory lock on the run folder itself, held for the whole run.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // False only when another process holds it; a folder that cannot be
  // opened is left to the program's own file calls to report.
  bool TryLock() const { return fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

 private:
  int fd_;
};

}  // namespace

IntroResult RunIntro(pc::Machine& machine) {
  FolderLock lock(machine.dos().directory());
  if (!lock.TryLock()) {
    return IntroResult{kFolderBusyStatus, "another intro is running in " + FolderName(machine.dos().directory()) +
                                              " and uses its mod; wait until it ends, or run this one in a "
                                              "copy of the folder"};
  }
  // A mod far larger than any module (a sparse file of a gigabyte, say)
  // would be copied whole by each of the intro's toggles, its holes made
  // into written zeros: it is refused before the run, at introtool's limit
  // for a module, and left as it is.
  const pc::Dos& dos = machine.dos();
  if (auto found = dos.Resolve("mod", true); found && !found->empty()) {
    struct stat st;
    if (::stat(found->c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) > intro_files::kMaxModuleBytes) {
      return IntroResult{kModuleTooLargeStatus,
                         "mod in " + FolderName(dos.directory()) + " is " + std::to_string(st.st_size) +
                             " bytes, more than any module can be (" + std::to_string(intro_files::kMaxModuleBytes) +
                             "); it is left as it is: make it from a module with introtool pack SONG.mod mod"};
    }
  }
  pc::MachineScope scope(machine);
  try {
    intro::StartProgram();
  } catch (const pc::ProgramExit& exit) {
    return IntroResult{exit.status, {}};
  } catch (const pc::MachineStop& stop) {
    return IntroResult{stop.status, stop.reason};
  } catch (const pc::MachineFault& fault) {
    return IntroResult{kMachineFaultStatus, std::string("emulated machine fault: ") + fault.what()};
  }
  return IntroResult{0, {}};  // not reached: the program ends by exit only
}

namespace {

// What the intro's two files are, and how a user makes their own.
std::string HowToMake(const std::string& name) {
  if (name == "mod") return "it is the music: make it from a module with introtool pack SONG.mod mod";
  if (name == "quirn") return "it is the scroll text: make it with introtool encode-text TEXT.txt quirn";
  return {};
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

}  // namespace

void ExplainEnd(pc::Machine& machine, const IntroResult& result, const char* program) {
  const pc::Dos& dos = machine.dos();
  std::error_code ec;
  const std::string folder = FolderName(dos.directory());
  if (uint8_t code = machine.runTime().errorStop) {
    // A short transfer is the file last worked on; any other error stop
    // the one whose call failed.
    bool shortTransfer = code == 100 || code == 101;
    std::string given = shortTransfer || dos.lastFailedFileName().empty() ? dos.lastFileName() : dos.lastFailedFileName();
    // The two files the intro reads are named as they are on disk; any
    // other name as the program gave it.
    std::string name = Lower(given) == "mod" || Lower(given) == "quirn" ? Lower(given) : given;
    if (name.empty()) {
      if (code == 203) std::fprintf(stderr, "%s: the heap ran out (error 203): the machine needs more memory\n", program);
      return;
    }
    auto found = dos.Resolve(name, true);
    std::string where = name + " in " + folder;
    std::string how = HowToMake(name);
    std::string why;
    switch (code) {
      case 2: {
        why = where + " was not found";
        // Run from elsewhere, the build's programs still have their files
        // beside them (build/run): say where, as the user may not know.
        std::filesystem::path beside = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
        if (!how.empty() && !ec && std::filesystem::is_regular_file(beside / name, ec) &&
            !std::filesystem::equivalent(beside, dos.directory(), ec)) {
          how += "; or run where the program's own is, in " + FolderName(beside) + ", or give --dir " +
                 FolderName(beside);
        }
        break;
      }
      case 100: {
        struct stat st;
        long long size = found && !found->empty() && ::stat(found->c_str(), &st) == 0 ? st.st_size : 0;
        why = where + " is too short: " + std::to_string(size) + " bytes" +
              (name == "mod" ? ", where a module in its stored form has at least 6401" : "");
        break;
      }
      case 101:
        why = "writing " + where + " was cut short: is the disk full?";
        break;
      case 5:
        if (dos.lastFailedHostError() == EXDEV) {
          // The intro renames MOD.$$$ onto mod alone.
          why = where + " could not replace mod: mod is a link to a file on another file system, and the intro " +
                "turns mod between its forms in one rename, which cannot cross file systems; put the module " +
                "itself in " + folder + ", or link to a copy on the same file system";
          how.clear();
          break;
        }
        why = where + " could not be used (access denied: check that it is a regular file you may read and "
              "write, and that the folder is writable)";
        break;
      default:
        why = "error " + std::to_string(code) + " came from " + where;
        break;
    }
    if (!how.empty()) why += " (" + how + ")";
    support::Say(program, why);
    return;
  }
  // The intro ends at once, in text mode and with status 0, when the player
  // cannot start; its music never ran.
  if (result.status == 0 && result.message.empty() && !machine.terminationRequested() &&
      machine.programTimerInterrupts() == 0) {
    support::Say(program, "the intro ended without playing its music: " +
                              ExplainUnplayedModule(dos, machine.config().heapBytes));
  }
}

}  // namespace hosts
