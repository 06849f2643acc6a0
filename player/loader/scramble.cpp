#include "player/loader/scramble.h"

// The error stop's location names the line of the run-time call that failed
// (Runtime error N at XXXX:LLLL, LLLL the line): the run-time calls below
// keep their lines, so that the intro reports a file's failure as it always
// has. An edit above them makes up for the lines it adds or removes.
namespace player {

namespace {

constexpr char kTemporaryName[] = "MOD.$$$";

// The two buffers hold file offsets 1..3200 and 3201..6400.
void ScrambleBlocks() {
  for (uint32_t offset = 1; offset <= kScrambledEnd; ++offset) {
    pc::FarPtr at = offset <= kScrambleBlockBytes ? pc::Offset(pc::kScrambleBuffer1, static_cast<uint16_t>(offset - 1))
                                                  : pc::Offset(pc::kScrambleBuffer2, static_cast<uint16_t>(offset - 1 - kScrambleBlockBytes));
    pc::PokeByte(at, static_cast<uint8_t>(pc::PeekByte(at) ^ ScrambleValueAt(offset)));
  }
}

// A failed write: the temporary file goes, the module stays as it was, and
// the run time's error stop reports it.
[[noreturn]] void WriteFailed(uint16_t temp, pc::File& module, uint8_t code) {
  pc::DosClose(temp);
  pc::DosDelete(kTemporaryName);
  pc::DosClose(static_cast<uint16_t>(module.handle));
  module.handle = -1;
  pc::RunError(code);
}

void Write(uint16_t temp, pc::File& module, pc::FarPtr from, uint16_t count) {
  pc::DosResult r = pc::DosWrite(temp, from, count);
  if (!r.ok) WriteFailed(temp, module, static_cast<uint8_t>(r.value));
  if (r.value < count) WriteFailed(temp, module, pc::kErrorIncompleteWrite);
}

}  // namespace

void ScrambleBytes(uint8_t* bytes, uint32_t size) {
  for (uint32_t i = 1; i <= kScrambledEnd && i < size; ++i) bytes[i] ^= ScrambleValueAt(i);
}

void ToggleModuleScramble() {
  pc::File module;
  pc::AssignFile(module, StoredModuleFile);
  pc::OpenFile(module, pc::FileMode::kRead);
  pc::BlockRead(module, pc::kScrambleFirstByte, 1);
  pc::BlockRead(module, pc::kScrambleBuffer1, kScrambleBlockBytes);
  pc::BlockRead(module, pc::kScrambleBuffer2, kScrambleBlockBytes);
  ScrambleBlocks();

  pc::DosResult created = pc::DosCreate(kTemporaryName);
  if (!created.ok) {
    pc::CloseFile(module);
    pc::RunError(static_cast<uint8_t>(created.value));
  }
  uint16_t temp = created.value;
  Write(temp, module, pc::kScrambleFirstByte, 1);
  Write(temp, module, pc::kScrambleBuffer1, kScrambleBlockBytes);
  Write(temp, module, pc::kScrambleBuffer2, kScrambleBlockBytes);
  // The rest of the file as it is, through the first buffer.
  for (;;) {
    pc::DosResult got = pc::DosRead(static_cast<uint16_t>(module.handle), pc::kScrambleBuffer1, kScrambleBlockBytes);
    if (!got.ok) WriteFailed(temp, module, static_cast<uint8_t>(got.value));
    if (got.value == 0) break;
    Write(temp, module, pc::kScrambleBuffer1, got.value);
  }
  pc::DosResult done = pc::DosCommit(temp);
  if (done.ok) done = pc::DosClose(temp);
  if (!done.ok) WriteFailed(temp, module, pc::kErrorIncompleteWrite);
  // The module was only read: closing it cannot lose anything, and a
  // failure to close it must not leave the new form unused.
  pc::DosClose(static_cast<uint16_t>(module.handle));
  module.handle = -1;
  pc::DosResult renamed = pc::DosRename(kTemporaryName, StoredModuleFile);
  if (!renamed.ok) {
    pc::DosDelete(kTemporaryName);
    pc::RunError(static_cast<uint8_t>(renamed.value));
  }
}

}  // namespace player
