// The PC as the intro's own code sees it: real-mode memory, I/O ports,
// interrupts, the BIOS and DOS services and the run time's heap, files and
// error stop. Every call works on the machine bound by pc::MachineScope
// (platform/machine.h). The system's code includes nothing else of
// platform/; this header brings in the maps of the PC's memory and its I/O
// ports (memory_map.h, io_ports.h), which the machine's side uses too, DOS's
// results (dos.h), and, for the bodies of its inline calls, the machine's
// port paths (port_paths.h: the clock, the bus and the devices a port access
// reaches), never the machine itself.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos.h"
#include "platform/io_ports.h"
#include "platform/memory_map.h"
#include "platform/port_paths.h"  // the bodies of the inline calls below

namespace pc {

// ---------------------------------------------------------------- memory

// Far pointers and what lies where: platform/memory_map.h.

uint8_t PeekByte(FarPtr p);
void PokeByte(FarPtr p, uint8_t value);
uint16_t PeekWord(FarPtr p);  // little endian; the high byte at offset + 1
void PokeWord(FarPtr p, uint16_t value);
// Block moves. Offsets wrap inside the segment, byte by byte, as REP MOVSB does.
void CopyToMemory(FarPtr dst, const void* src, uint16_t count);
void CopyFromMemory(void* dst, FarPtr src, uint16_t count);
void MoveMemory(FarPtr dst, FarPtr src, uint16_t count);  // ascending, like REP MOVSB
void FillMemory(FarPtr dst, uint8_t value, uint16_t count);
// The bound machine's memory itself, kMemorySize bytes, for a hot path that
// reads it many times between platform calls (the mixer's per-sample loop).
// Index it with Linear() of a far pointer only. Inline (platform/port_paths.h).
inline uint8_t* MemoryBytes();

// ---------------------------------------------------------------- ports

// The ports, their bits and commands: platform/io_ports.h. Inline, the
// machine's own fast path (platform/port_paths.h): a player's interrupt
// routine makes up to seven of them 12175 times a second.
inline uint8_t In8(uint16_t port);
inline void Out8(uint16_t port, uint8_t value);

// ---------------------------------------------------------------- processor

void DisableInterrupts();  // CLI
void EnableInterrupts();   // STI; interrupts pending at the controller run at once
bool InterruptsEnabled();
// HLT: sleeps until the next interrupt has been served. Interrupts must be
// enabled (a real processor would stop for good). Inline (platform/port_paths.h).
inline void WaitForInterrupt();
// A timed busy wait of at least `microseconds`, as a delay loop would take;
// interrupts are served meanwhile only if enabled.
void DelayMicroseconds(uint32_t microseconds);

// An interrupt routine of the program (InterruptRoutine, a plain function:
// platform/port_paths.h). It runs with interrupts disabled and returns as
// IRET does; it acknowledges the controller itself.
// Places `routine` at a far address in the program's code segment, so that a
// vector can point at it and be saved and restored like any far pointer.
// Registering the same routine again gives the same address.
FarPtr RegisterRoutine(InterruptRoutine routine);

// DOS interrupt-vector services (INT 21h, functions 35h and 25h).
FarPtr DosGetVector(uint8_t number);
void DosSetVector(uint8_t number, FarPtr routine);

// ---------------------------------------------------------------- console

// 80 x 25 colour text mode, window reset, screen cleared, cursor top left.
void ConsoleTextMode();
// Writes `text` at the cursor in the current attribute, then a line break.
void ConsoleWriteLine(std::string_view text);
// Waits for a key from the BIOS key queue, nothing echoed. Returns its
// character; a key without one (function and cursor keys) returns 0, and the
// next call then returns its scan code, as the run time's ReadKey does.
char ConsoleReadKey();

// ---------------------------------------------------------------- video

// The two modes in use, kModeText and kModeGraphics, and their memory:
// platform/memory_map.h.
void SetVideoMode(uint8_t mode);  // INT 10h function 00h: kModeText or kModeGraphics
uint8_t GetVideoMode();           // INT 10h function 0Fh
// Writes one DAC entry through ports 0x3C8/0x3C9; components are 6 bits.
void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
// Bit 3 of the input status register 0x3DA: true during vertical sync.
bool InVerticalRetrace();
// The keyboard controller's data port 0x60, without touching the key queue.
uint8_t ReadKeyboardPort();

// ---------------------------------------------------------------- run time

// Where in the program a run-time call was made, for the error stop's code
// location: taken at the call site by default.
struct CodeSite {
  const char* file;
  unsigned line;
  static constexpr CodeSite Here(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return CodeSite{file, line};
  }
};

// Size in bytes of the largest free block of the heap (MaxAvail).
uint32_t HeapMaxAvail();
// Allocates n bytes (1 <= n <= 65535) from the heap; {0, 0} when no free
// block is large enough. The pointer's offset is below 16.
FarPtr HeapAllocate(uint16_t n);
// Returns a block: `p` and `n` must be those of an allocation (else the run
// time's error stop 204, invalid pointer operation).
void HeapRelease(FarPtr p, uint16_t n, CodeSite where = CodeSite::Here());
// GetMem: as HeapAllocate, but a refusal is the run time's error stop 203.
FarPtr GetMem(uint16_t n, CodeSite where = CodeSite::Here());

// The run time's error stop: restores the vectors the run time took over,
// writes "Runtime error N at XXXX:XXXX." and a line break to the console and
// to standard error, and ends the program with exit status N.
[[noreturn]] void RunError(uint8_t code, CodeSite where = CodeSite::Here());
// Ends the program with `status` (Halt).
[[noreturn]] void EndProgram(uint8_t status);

// Run-time error numbers used by the system.
constexpr uint8_t kErrorFileNotFound = 2;
constexpr uint8_t kErrorReadPastEnd = 100;
constexpr uint8_t kErrorIncompleteWrite = 101;
constexpr uint8_t kErrorFileNotOpen = 103;
constexpr uint8_t kErrorHeapOverflow = 203;
constexpr uint8_t kErrorInvalidPointer = 204;

// The run time's untyped/byte files with a record size of 1 byte. Every
// operation is followed by the I/O check: a failure is the error stop with
// the DOS error code (2 file not found, ...) or 100/101 for short transfers.
struct File {
  char name[80] = {};
  int16_t handle = -1;  // -1 while closed
};
// File access used by OpenFile: 0 read only, 1 write only, 2 read and write.
enum class FileMode : uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };

void AssignFile(File& file, std::string_view name);
void OpenFile(File& file, FileMode mode, CodeSite where = CodeSite::Here());
void SeekFile(File& file, uint32_t position, CodeSite where = CodeSite::Here());
// Reads `count` bytes to `dst`; fewer than `count` is error 100.
void BlockRead(File& file, FarPtr dst, uint16_t count, CodeSite where = CodeSite::Here());
// Writes `count` bytes from `src`; fewer than `count` is error 101.
void BlockWrite(File& file, FarPtr src, uint16_t count, CodeSite where = CodeSite::Here());
// Reads one byte; at the end of the file this is error 100.
uint8_t ReadFileByte(File& file, CodeSite where = CodeSite::Here());
bool EndOfFile(File& file, CodeSite where = CodeSite::Here());
void CloseFile(File& file, CodeSite where = CodeSite::Here());

// Holds back a host's request to end the run (window closed, SIGINT,
// SIGTERM) while a file the program rewrites is in an intermediate state;
// releasing the hold serves a request that came in meanwhile.
void HoldTermination(bool hold);

// ---------------------------------------------------------------- DOS files

// INT 21h file services on the current directory, names matched without
// regard to case. Each gives a DosResult (platform/dos.h): `ok` false,
// `value` is the DOS error code (2 not found, 4 too many open files,
// 5 access denied, 6 invalid handle, 12 bad access).

DosResult DosOpen(std::string_view name, uint8_t accessMode);  // 3Dh: 0 read, 1 write, 2 both
DosResult DosCreate(std::string_view name);                    // 3Ch: create or truncate
DosResult DosClose(uint16_t handle);                           // 3Eh
DosResult DosRead(uint16_t handle, FarPtr dst, uint16_t count);        // 3Fh
DosResult DosWrite(uint16_t handle, FarPtr src, uint16_t count);       // 40h
// 42h; `value` of the result is the low word of the new position, and the
// full position goes to *newPosition when given.
DosResult DosSeek(uint16_t handle, int32_t offset, DosSeekFrom from, uint32_t* newPosition = nullptr);
DosResult DosCommit(uint16_t handle);                            // 68h: flush to disk
DosResult DosDelete(std::string_view name);                      // 41h
DosResult DosRename(std::string_view from, std::string_view to);  // 56h, replaces `to`

}  // namespace pc
