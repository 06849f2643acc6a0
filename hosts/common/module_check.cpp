#include "hosts/common/module_check.h"

#include "player/loader/loader.h"
#include "player/loader/scramble.h"
#include "support/files.h"

namespace hosts {

namespace {

bool HasSignature(const std::vector<uint8_t>& b) {
  if (b.size() < 1084) return false;
  auto word = [&](size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); };
  return static_cast<uint16_t>(word(1080) + word(1082)) == player::kSignatureSum;
}

}  // namespace

std::string FolderName(const std::filesystem::path& folder) {
  std::error_code ec;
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
  if (!support::ReadWholeFile(*found, &bytes, &error)) return error;
  std::vector<uint8_t> unscrambled = bytes;
  player::ScrambleBytes(unscrambled.data(), static_cast<uint32_t>(unscrambled.size()));
  if (HasSignature(bytes) && !HasSignature(unscrambled)) {
    return where + " is a plain module, not in the stored (scrambled) form the intro reads; turn it into that "
                   "form with: introtool toggle mod (or introtool pack SONG.mod mod)";
  }
  return "the player refused " + where + " or found the heap (" + std::to_string(heapBytes / 1024) +
         " KiB) too small; introtool info mod shows what the player reads in it";
}

}  // namespace hosts
