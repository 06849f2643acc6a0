// What a file offered as music is, judged from its bytes alone: a 4-channel
// MOD in the form trackers write it ("plain"), the same in the form the
// intro keeps it on disk ("stored": bytes 1 to 6400 scrambled), a module of
// some format this player cannot read, or no module at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "player/loader/module_layout.h"

namespace intro_files {

enum class ModuleForm : uint8_t {
  kPlain31,      // 31 samples, a signature at 1080 that the loader takes
  kStored31,
  kPlain15,      // the old 15-sample layout, no signature
  kStored15,
  kOtherFormat,  // XM, S3M, IT, a multi-channel MOD, ...: `name` says which
  kNotModule,    // `why` says what gave it away
  kTooShort,     // shorter than any module header
};

struct ModuleFile {
  ModuleForm form = ModuleForm::kNotModule;
  std::string name;            // for messages: "a stored 31-sample module", "an XM module", ...
  std::string why;             // what follows the name in a refusal (see ModuleFileMessage)
  std::vector<uint8_t> plain;  // a module's bytes in the plain form; empty for the rest
};

// The largest file that can make sense as a module of this player: the
// 1084-byte header, 128 patterns of 1024 bytes and 31 samples of 2 x 65535
// bytes, rounded up to the next 64 KiB. For ReadWholeFile's limit.
constexpr size_t kMaxModuleBytes = 65 * 65536;
static_assert(kMaxModuleBytes >= player::kHeaderBytes + 128 * player::kPatternBytes + 31 * 2 * 65535);

// Decides from the header's plausibility, for the bytes as they are and for
// their unscrambled form: the signature, the title's and the sample names'
// characters, the sample volumes, fine-tunes, lengths and loops, the song
// length and the order list.
ModuleFile DetectModuleForm(const uint8_t* bytes, size_t size);
inline ModuleFile DetectModuleForm(const std::vector<uint8_t>& bytes) {
  return DetectModuleForm(bytes.data(), bytes.size());
}

inline bool IsModule(ModuleForm f) { return f <= ModuleForm::kStored15; }
inline bool IsStored(ModuleForm f) { return f == ModuleForm::kStored31 || f == ModuleForm::kStored15; }

// One line for the user, FILE first: "FILE: a plain 31-sample module",
// "FILE: an XM module; this player reads 4-channel MOD modules",
// "FILE: not a module (...)", "FILE: too short to be a module (...)".
std::string ModuleFileMessage(const std::string& file, const ModuleFile& found);

}  // namespace intro_files
