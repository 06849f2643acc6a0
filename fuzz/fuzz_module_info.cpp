// introtool info on any bytes: the judgement of the file's form and its
// message, then the description (with the play time, on the player's own
// sequencer) of what info would describe: the module's plain form, or the
// bytes as they are, as --plain takes them.
#include <cstdint>
#include <string>
#include <vector>

#include "intro_files/module_form.h"
#include "support/failure.h"
#include "tools/introtool/module_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > intro_files::kMaxModuleBytes) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  intro_files::ModuleFile found = intro_files::DetectModuleForm(bytes);
  std::string message = intro_files::ModuleFileMessage("fuzz", found);
  if (intro_files::IsModule(found.form) != !found.plain.empty()) __builtin_trap();
  if (intro_files::IsModule(found.form) && found.plain.size() != size) __builtin_trap();
  try {
    introtool::FormatModuleInfo(introtool::DescribeModule(intro_files::IsModule(found.form) ? found.plain : bytes, "fuzz"));
  } catch (const support::Failure&) {
    // Too short for a header: refused with its message.
  }
  return 0;
}
