/*
 * After a run without music, the module file is looked up, read and classified again, and the
 * first check that fails picks the sentence returned. A file that passes them all leaves only the
 * player or its heap to name.
 */
#include "hosts/common/module_check.h"

#include "intro_files/module_form.h"
#include "support/files.h"

namespace hosts {

std::string FolderName(const std::filesystem::path& folder) {
  std::error_code ec;
  // Normalizing "." leaves the current folder with a slash at its end, which the loop strips; its
  // size test keeps the root "/" whole.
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
  if (!support::ReadWholeFile(*found, &bytes, &error, intro_files::kMaxModuleBytes)) return error;
  intro_files::ModuleFile module = intro_files::DetectModuleForm(bytes);
  switch (module.form) {
    case intro_files::ModuleForm::kPlain31:
    case intro_files::ModuleForm::kPlain15:
      return where + " is a plain module, not in the stored (scrambled) form the intro reads; turn it into that "
                     "form with: introtool toggle mod";
    case intro_files::ModuleForm::kOtherFormat:
    case intro_files::ModuleForm::kNotModule:
    case intro_files::ModuleForm::kTooShort:
      return intro_files::ModuleFileMessage(where, module);
    // Forms not named above go on to the sentence after the switch.
    default:
      break;
  }
  return "the player refused " + where + " or found the heap (" + std::to_string(heapBytes / 1024) +
         " KiB) too small; introtool info mod shows what the player reads in it";
}

}  // namespace hosts
