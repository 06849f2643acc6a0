// The processor, memory, port, BIOS and DOS calls of pc.h on the bound machine.
#include "platform/pc.h"

#include <algorithm>
#include <cstring>

#include "platform/machine.h"

namespace pc {

namespace {
// Each call of this counts one platform call, and the machine tells a polling loop by status reads
// with no other call between them. So a pc.h function takes it once and keeps the reference.
Machine& M() {
  Machine& m = CurrentMachine();
  m.CountPlatformCall();
  return m;
}
}  // namespace

uint8_t PeekByte(FarPtr p) { return M().memory().Read8(p); }
void PokeByte(FarPtr p, uint8_t value) { M().memory().Write8(p, value); }
// Low byte first. At offset FFFFh the high byte comes from offset 0 of the same segment, where
// Memory::Read16 would go on to the next linear address.
uint16_t PeekWord(FarPtr p) {
  Memory& mem = M().memory();
  return static_cast<uint16_t>(mem.Read8(p) | (mem.Read8(Offset(p, 1)) << 8));
}
void PokeWord(FarPtr p, uint16_t value) {
  Memory& mem = M().memory();
  mem.Write8(p, static_cast<uint8_t>(value));
  mem.Write8(Offset(p, 1), static_cast<uint8_t>(value >> 8));
}

void CopyToMemory(FarPtr dst, const void* src, uint16_t count) {
  Memory& mem = M().memory();
  const uint8_t* s = static_cast<const uint8_t*>(src);
  for (uint16_t i = 0; i < count; ++i) mem.Write8(Offset(dst, i), s[i]);
}

void CopyFromMemory(void* dst, FarPtr src, uint16_t count) {
  Memory& mem = M().memory();
  uint8_t* d = static_cast<uint8_t*>(dst);
  for (uint16_t i = 0; i < count; ++i) d[i] = mem.Read8(Offset(src, i));
}

// Overlapping ranges go byte by byte upwards, so a destination one byte above the source spreads
// the first byte: 1 2 3 moved up by one with count 3 leaves 1 1 1 1.
void MoveMemory(FarPtr dst, FarPtr src, uint16_t count) {
  Memory& mem = M().memory();
  uint32_t d = Linear(dst), s = Linear(src);
  bool wrapFree = dst.offset + uint32_t{count} <= 0x10000 && src.offset + uint32_t{count} <= 0x10000 &&
                  d + count <= kMemorySize && s + count <= kMemorySize;
  if (wrapFree && (d + count <= s || s + count <= d)) {
    // Disjoint and inside their segments: one block copy.
    std::copy_n(mem.Data() + s, count, mem.Data() + d);
    return;
  }
  for (uint16_t i = 0; i < count; ++i) mem.Write8(Offset(dst, i), mem.Read8(Offset(src, i)));
}

namespace {
// `count` bytes from `linear` on, wrapping at the top of the megabyte.
void FillLinear(Memory& mem, uint32_t linear, uint8_t value, uint32_t count) {
  // At most two runs here: 20h bytes from FFFF0h fill 10h up to the top, then 10h from address 0.
  while (count > 0) {
    uint32_t at = linear & (kMemorySize - 1);
    uint32_t run = std::min(count, kMemorySize - at);
    std::memset(mem.Data() + at, value, run);
    linear += run;
    count -= run;
  }
}
}  // namespace

void FillMemory(FarPtr dst, uint8_t value, uint16_t count) {
  // The offset wraps inside the segment: up to its end, then from offset 0.
  Memory& mem = M().memory();
  // With offset FFF0h and count 20h, `first` is 10h and the other 10h bytes start at offset 0. A
  // 16-bit count can wrap only once.
  uint32_t first = std::min<uint32_t>(count, 0x10000u - dst.offset);
  FillLinear(mem, Linear(dst), value, first);
  if (count > first) FillLinear(mem, Linear(FarPtr{0, dst.segment}), value, count - first);
}

void DisableInterrupts() { M().SetInterruptFlag(false); }
// Pending interrupts are served inside this call, so a routine may run, or the program end, before
// it returns.
void EnableInterrupts() { M().SetInterruptFlag(true); }
bool InterruptsEnabled() { return M().interruptsEnabled(); }
void DelayMicroseconds(uint32_t microseconds) {
  Machine& m = M();
  // The extra tick moves the clock on even where the conversion gives 0. Events due on the way
  // fire, and their interrupts are served as flag and mask allow.
  m.AdvanceTo(m.now() + TicksFromMicroseconds(microseconds) + 1);
}

FarPtr RegisterRoutine(InterruptRoutine routine) { return M().RegisterRoutine(routine); }

// Four bytes a vector, offset word first: vector 08h lies at linear 20h.
FarPtr DosGetVector(uint8_t number) { return M().memory().ReadFar(uint32_t{number} * 4); }
void DosSetVector(uint8_t number, FarPtr routine) {
  // DOS writes the vector with interrupts off, so no interrupt sees half of it.
  M().memory().WriteFar(uint32_t{number} * 4, routine);
}

void SetVideoMode(uint8_t mode) { M().bios().SetVideoMode(mode); }
uint8_t GetVideoMode() { return M().bios().GetVideoMode(); }

// The DAC takes the index, then red, green and blue in that order. Each Out8 costs time, so an
// interrupt routine may run between two of them.
void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  Out8(kDacWriteIndexPort, index);
  Out8(kDacDataPort, red);
  Out8(kDacDataPort, green);
  Out8(kDacDataPort, blue);
}

// In8 already counts the call; an M() here too would come between two reads and hide a waiting
// loop from the polling jump.
bool InVerticalRetrace() { return (In8(kInputStatusPort) & kStatusVerticalRetrace) != 0; }
uint8_t ReadKeyboardPort() { return In8(kKeyboardDataPort); }

void HoldTermination(bool hold) { M().SetTerminationHold(hold); }

DosResult DosOpen(std::string_view name, uint8_t accessMode) { return M().dos().Open(name, accessMode); }
DosResult DosCreate(std::string_view name) { return M().dos().Create(name); }
DosResult DosClose(uint16_t handle) { return M().dos().Close(handle); }
DosResult DosRead(uint16_t handle, FarPtr dst, uint16_t count) { return M().dos().Read(handle, dst, count); }
DosResult DosWrite(uint16_t handle, FarPtr src, uint16_t count) { return M().dos().Write(handle, src, count); }
DosResult DosSeek(uint16_t handle, int32_t offset, DosSeekFrom from, uint32_t* newPosition) {
  return M().dos().Seek(handle, offset, from, newPosition);
}
DosResult DosCommit(uint16_t handle) { return M().dos().Commit(handle); }
DosResult DosDelete(std::string_view name) { return M().dos().Delete(name); }
DosResult DosRename(std::string_view from, std::string_view to) { return M().dos().Rename(from, to); }

}  // namespace pc
