/*
 * Finds out from the file on disk why the module did not play, ruling out causes in turn: not
 * found, unreadable, in the wrong form, and last a refusal by the player or too small a heap.
 */
#include "hosts/common/module_check.h"

#include "support/files.h"
#include "support/module_form.h"

namespace hosts {

std::string FolderName(const std::filesystem::path& folder) {
  std::error_code ec;
  // Made absolute first, so that "." names a real folder; the loop below spares the root's own
  // slash.
  std::string name = std::filesystem::absolute(folder, ec).lexically_normal().string();
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

std::string ExplainUnplayedModule(const pc::Dos& dos, uint32_t heapBytes) {
  auto found = dos.Resolve("mod", true);
  std::string where = "mod in " + FolderName(dos.directory());
  if (!found || found->empty()) return where + " was not found";
  std::vector<uint8_t> bytes;
  std::string error;
  if (!support::ReadWholeFile(*found, &bytes, &error, support::kMaxModuleBytes)) return error;
  support::ModuleFile module = support::DetectModuleForm(bytes);
  switch (module.form) {
    case support::ModuleForm::kPlain31:
    case support::ModuleForm::kPlain15:
      return where + " is a plain module, not in the stored (scrambled) form the intro reads; turn it into that "
                     "form with: introtool toggle mod";
    case support::ModuleForm::kOtherFormat:
    case support::ModuleForm::kNotModule:
    case support::ModuleForm::kTooShort:
      return support::ModuleFileMessage(where, module);
    // Any form not listed above goes on to the final message.
    default:
      break;
  }
  // Whole KiB, rounded down: 100000 bytes show as 97.
  return "the player refused " + where + " or found the heap (" + std::to_string(heapBytes / 1024) +
         " KiB) too small; introtool info mod shows what the player reads in it";
}

}  // namespace hosts
