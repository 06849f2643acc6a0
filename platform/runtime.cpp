// The run time of the program: the console (direct video text output and
// ReadKey), the heap calls with their checks, the typed-file operations with
// their I/O check, and the error stop.
#include <cstdio>
#include <cstring>

#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {

namespace {

// Fetching the machine also counts a platform call, so a function calls this once and hands the
// reference on. An error stop raised inside another call counts again, since RunError fetches the
// machine itself.
Machine& M() {
  Machine& m = CurrentMachine();
  m.CountPlatformCall();
  return m;
}

// The column is the byte at this address and the row the byte after it.
uint32_t CursorAddress() { return kBiosDataArea + kBdaCursor; }

// The cursor is read from memory and written back for each character. One character moves down at
// most one row, so a stored row of 0 to 24 can reach 25 but not pass it, which is why the scroll
// can test for equality.
void PutChar(Machine& m, char c) {
  Memory& mem = m.memory();
  int col = mem.Read8(CursorAddress());
  int row = mem.Read8(CursorAddress() + 1);
  uint32_t text = Linear(TextMemory);
  uint8_t attribute = m.runTime().textAttribute;
  switch (c) {
    case '\r':
      col = 0;
      break;
    case '\n':
      ++row;
      break;
    case '\b':
      if (col > 0) --col;
      break;
    case '\a':
      break;
    default:
      // Two bytes a cell, character then attribute: row 1, column 2 is cell 82, bytes 164 and 165.
      mem.Write8(text + static_cast<uint32_t>((row * kTextColumns + col) * 2), static_cast<uint8_t>(c));
      mem.Write8(text + static_cast<uint32_t>((row * kTextColumns + col) * 2 + 1), attribute);
      if (++col == kTextColumns) {
        col = 0;
        ++row;
      }
      break;
  }
  // The copy overlaps itself and must ascend: each source byte lies one row, 160 bytes, ahead of
  // its target and is read before it is overwritten.
  if (row == kTextRows) {
    // Scroll the window up one line and blank the bottom line.
    for (uint32_t i = 0; i < (kTextRows - 1) * kTextColumns * 2; ++i) mem.Write8(text + i, mem.Read8(text + i + kTextColumns * 2));
    for (uint32_t i = 0; i < kTextColumns; ++i) {
      mem.Write8(text + ((kTextRows - 1) * kTextColumns + i) * 2, ' ');
      mem.Write8(text + ((kTextRows - 1) * kTextColumns + i) * 2 + 1, attribute);
    }
    row = kTextRows - 1;
  }
  mem.Write8(CursorAddress(), static_cast<uint8_t>(col));
  mem.Write8(CursorAddress() + 1, static_cast<uint8_t>(row));
}

// The code location of an error stop: the unit, named by a hash of its
// source file, as the segment, and the line as the offset.
FarPtr CodeLocation(const CodeSite& where) {
  // Only the part after the last slash is hashed, so the directory of the build does not change
  // the location.
  const char* file = where.file;
  const char* base = std::strrchr(file, '/');
  base = base ? base + 1 : file;
  uint32_t hash = 2166136261u;
  for (const char* p = base; *p; ++p) hash = (hash ^ static_cast<uint8_t>(*p)) * 16777619u;
  // The offset comes first in a FarPtr. The 32-bit FNV-1a hash is folded to 16 bits by XOR of its
  // halves, and the line keeps its low 16 bits.
  return FarPtr{static_cast<uint16_t>(where.line), static_cast<uint16_t>(hash ^ (hash >> 16))};
}

// RunError throws, so code after a Check can take `value` as a handle or a byte count.
void Check(const DosResult& r, const CodeSite& where) {
  if (!r.ok) RunError(static_cast<uint8_t>(r.value), where);
}

// Opens nothing: it lets a file with a handle pass and stops with error 103 otherwise.
File& Open(File& file, const CodeSite& where) {
  if (file.handle < 0) RunError(kErrorFileNotOpen, where);
  return file;
}

}  // namespace

void ConsoleTextMode() {
  Machine& m = M();
  m.bios().SetVideoMode(kModeText);
  m.runTime().textAttribute = 0x07;
  m.runTime().pendingScanCode = -1;
  // One word of zero clears column and row together.
  m.memory().Write16(CursorAddress(), 0);
}

void ConsoleWriteLine(std::string_view text) {
  Machine& m = M();
  for (char c : text) PutChar(m, c);
  PutChar(m, '\r');
  PutChar(m, '\n');
}

char ConsoleReadKey() {
  Machine& m = M();
  Machine::RunTimeState& rt = m.runTime();
  if (rt.pendingScanCode >= 0) {
    char scan = static_cast<char>(rt.pendingScanCode);
    rt.pendingScanCode = -1;
    return scan;
  }
  // INT 16h function 00h: the BIOS waits with interrupts enabled.
  bool saved = m.interruptsEnabled();
  m.SetInterruptFlag(true);
  m.SetWaitingForKey(true);
  // Unwinding through here (the run ends at the key wait) must not serve
  // interrupts: the flag comes back as it was, nothing more.
  struct Done {
    Machine& m;
    bool flag;
    ~Done() {
      m.SetWaitingForKey(false);
      m.RestoreInterruptFlag(flag);
    }
  } done{m, saved};
  // Any interrupt, the timer's too, ends the halt, so the queue is looked at again each time, and
  // a request to end the run is served before each sleep.
  while (m.bios().KeyQueueEmpty()) {
    m.ServeTermination(true);
    m.Halt();
  }
  m.SetWaitingForKey(false);
  m.SetInterruptFlag(saved);
  uint16_t entry = m.bios().PopKey();
  char ch = static_cast<char>(entry & 0xFF);
  // F1 queues 3B00h: the low byte 0 is returned now and 3Bh is kept for the next call, which
  // returns it without waiting.
  if (ch == 0) rt.pendingScanCode = entry >> 8;
  return ch;
}

uint32_t HeapMaxAvail() { return M().heap().MaxAvail(); }

FarPtr HeapAllocate(uint16_t n) { return M().heap().Allocate(n); }

void HeapRelease(FarPtr p, uint16_t n, CodeSite where) {
  if (!M().heap().Release(p, n)) RunError(kErrorInvalidPointer, where);
}

FarPtr GetMem(uint16_t n, CodeSite where) {
  FarPtr p = M().heap().Allocate(n);
  if (p.IsNull()) RunError(kErrorHeapOverflow, where);
  return p;
}

// Leaves by throwing ProgramExit after closing the DOS files, so destructors between here and the
// catch still run, as Done in ConsoleReadKey does.
void RunError(uint8_t code, CodeSite where) {
  Machine& m = M();
  FarPtr at = CodeLocation(where);
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %u at %04X:%04X.", code, at.segment, at.offset);
  for (const char* p = text; *p; ++p) PutChar(m, *p);
  PutChar(m, '\r');
  PutChar(m, '\n');
  m.WriteStandardError(std::string(text) + "\n");
  m.runTime().errorStop = code;
  m.dos().CloseAll();
  throw ProgramExit{code};
}

void EndProgram(uint8_t status) {
  M().dos().CloseAll();
  throw ProgramExit{status};
}

void AssignFile(File& file, std::string_view name) {
  M();
  size_t n = std::min(name.size(), sizeof file.name - 1);
  std::memcpy(file.name, name.data(), n);
  file.name[n] = '\0';
  file.handle = -1;
}

void OpenFile(File& file, FileMode mode, CodeSite where) {
  Machine& m = M();
  // A file still open is closed first and marked so, and the new handle is stored only after the
  // check; a failed open thus leaves the file closed.
  if (file.handle >= 0) {
    m.dos().Close(static_cast<uint16_t>(file.handle));
    file.handle = -1;
  }
  DosResult r = m.dos().Open(file.name, static_cast<uint8_t>(mode));
  Check(r, where);
  file.handle = static_cast<int16_t>(r.value);
}

void SeekFile(File& file, uint32_t position, CodeSite where) {
  Machine& m = M();
  Open(file, where);
  Check(m.dos().Seek(static_cast<uint16_t>(file.handle), static_cast<int32_t>(position), DosSeekFrom::kStart, nullptr),
        where);
}

void BlockRead(File& file, FarPtr dst, uint16_t count, CodeSite where) {
  Machine& m = M();
  Open(file, where);
  DosResult r = m.dos().Read(static_cast<uint16_t>(file.handle), dst, count);
  Check(r, where);
  // A short read arrives with `ok` set, so the count needs its own test; a count of 0 passes it.
  if (r.value < count) RunError(kErrorReadPastEnd, where);
}

void BlockWrite(File& file, FarPtr src, uint16_t count, CodeSite where) {
  Machine& m = M();
  Open(file, where);
  DosResult r = m.dos().Write(static_cast<uint16_t>(file.handle), src, count);
  Check(r, where);
  if (r.value < count) RunError(kErrorIncompleteWrite, where);
}

uint8_t ReadFileByte(File& file, CodeSite where) {
  Machine& m = M();
  Open(file, where);
  uint8_t byte = 0;
  // The byte passes through the run time's scratch in the BIOS data area's
  // intra-application area, which the run time may use freely.
  DosResult r = m.dos().Read(static_cast<uint16_t>(file.handle), kRunTimeScratch, 1);
  Check(r, where);
  if (r.value < 1) RunError(kErrorReadPastEnd, where);
  byte = m.memory().Read8(kRunTimeScratch);
  return byte;
}

bool EndOfFile(File& file, CodeSite where) {
  Machine& m = M();
  Open(file, where);
  uint16_t h = static_cast<uint16_t>(file.handle);
  uint32_t position = 0, size = 0;
  // The size is found by seeking to the end, so the position is saved first and put back last. In
  // a 10-byte file position 9 gives false and 10 true; an empty file is at its end at once.
  Check(m.dos().Seek(h, 0, DosSeekFrom::kCurrent, &position), where);
  Check(m.dos().Seek(h, 0, DosSeekFrom::kEnd, &size), where);
  Check(m.dos().Seek(h, static_cast<int32_t>(position), DosSeekFrom::kStart, nullptr), where);
  return position >= size;
}

void CloseFile(File& file, CodeSite where) {
  Machine& m = M();
  Open(file, where);
  DosResult r = m.dos().Close(static_cast<uint16_t>(file.handle));
  // Cleared before the check, so the file counts as closed even when DOS reports a failure.
  file.handle = -1;
  Check(r, where);
}

}  // namespace pc
