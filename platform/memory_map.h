// Real-mode addresses and the memory map of the intro's PC: what lies where
// in its megabyte, the PC's own regions and the program's, in one table. The
// static_asserts at the end check that no two regions overlap, that each
// lies inside what holds it, and that all of it fits the megabyte. Nothing
// here but constants, so both the machine and the program include it (the
// program through platform/pc.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace pc {

// ---------------------------------------------------------------- addresses

// A real-mode far pointer. Linear address = segment * 16 + offset, wrapped to
// 20 bits, so every access lands inside the machine's 1 MiB.
struct FarPtr {
  uint16_t offset = 0;
  uint16_t segment = 0;
  constexpr bool operator==(const FarPtr&) const = default;
  constexpr bool IsNull() const { return offset == 0 && segment == 0; }
};

constexpr uint32_t kMemorySize = 1u << 20;
constexpr uint32_t kSegmentBytes = 0x10000;  // what one segment's offsets reach
constexpr uint32_t SegmentStart(uint16_t segment) { return uint32_t{segment} << 4; }
constexpr uint32_t Linear(FarPtr p) { return (SegmentStart(p.segment) + p.offset) & (kMemorySize - 1); }
// The far pointer `delta` bytes on; the offset wraps inside the segment as
// 16-bit address arithmetic does.
constexpr FarPtr Offset(FarPtr p, uint16_t delta) {
  return FarPtr{static_cast<uint16_t>(p.offset + delta), p.segment};
}

// ---------------------------------------------------------------- the display's memory

// The two video modes in use.
constexpr uint8_t kModeText = 0x03;      // 80 x 25 colour text
constexpr uint8_t kModeGraphics = 0x13;  // 320 x 200 in 256 colours
constexpr uint8_t kModeKeepMemoryBit = 0x80;  // with a mode: set it without clearing its memory

// Mode 0x13: 320 x 200 pixels, a byte each (a DAC index), rows top to
// bottom. Text mode 3: 80 x 25 cells of a character and an attribute byte.
constexpr int kGraphicsWidth = 320;
constexpr int kGraphicsHeight = 200;
constexpr uint32_t kFrameBufferBytes = kGraphicsWidth * kGraphicsHeight;  // 64000
constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr uint32_t kTextBufferBytes = 2 * kTextColumns * kTextRows;  // 4000

// ---------------------------------------------------------------- the PC's regions

constexpr uint32_t kInterruptVectorTable = 0x00000;  // 256 far pointers
constexpr uint32_t kInterruptVectorTableBytes = 256 * 4;
constexpr uint32_t VectorAddress(uint8_t vector) { return kInterruptVectorTable + 4u * vector; }
constexpr uint16_t kBiosDataSegment = 0x0040;
constexpr uint32_t kBiosDataArea = SegmentStart(kBiosDataSegment);
constexpr uint32_t kBiosDataAreaBytes = 0x100;
// The BIOS data area's intra-application area (0040:00F0, 16 bytes), which
// the run time uses as scratch.
constexpr FarPtr kRunTimeScratch{0x00F0, kBiosDataSegment};
constexpr uint32_t kRunTimeScratchBytes = 16;
constexpr uint32_t kConventionalTop = 0xA0000;  // 640 KiB
constexpr FarPtr VideoMemory{0x0000, 0xA000};   // the mode 0x13 frame buffer
constexpr FarPtr TextMemory{0x0000, 0xB800};    // the text mode's cells
constexpr uint16_t kBiosCodeSegment = 0xF000;   // the BIOS ROM, to the top of memory

// ---------------------------------------------------------------- the program's regions

// The program's code segment: RegisterRoutine places routines in it,
// kRoutineSpacing bytes apart, up to the data segment.
constexpr uint16_t kProgramCodeSegment = 0x0800;
constexpr uint16_t kRoutineSpacing = 16;
// The program's global data that other code reaches by far pointer lies in
// this segment, 32 KiB long; the run time's heap follows it, up to the
// conventional memory's top.
constexpr uint16_t kProgramDataSegment = 0x1000;
constexpr uint32_t kProgramDataBytes = 0x8000;
constexpr uint32_t kHeapStartLinear = SegmentStart(kProgramDataSegment) + kProgramDataBytes;  // 0x18000

// In the data segment: the player's silent sample, 512 zero bytes that every
// empty SampleTable entry points at; the module toggle's two work buffers,
// the second also the scroller's strip buffer; and the toggle's one byte of
// scratch for the module file's first byte.
constexpr FarPtr kSilentSample{0x0000, kProgramDataSegment};
constexpr uint16_t kSilentSampleBytes = 512;
constexpr FarPtr kScrambleBuffer1{0x0200, kProgramDataSegment};
constexpr FarPtr kScrambleBuffer2{0x0E80, kProgramDataSegment};
constexpr uint16_t kScrambleBufferBytes = 3200;
constexpr FarPtr kScrollBuffer = kScrambleBuffer2;
constexpr uint16_t kScrollBufferBytes = kScrambleBufferBytes;
constexpr FarPtr kScrambleFirstByte{0x1B00, kProgramDataSegment};

// What the program takes from the heap has no fixed place: the title
// picture's buffer (screen/title_picture.h) between its decoding and its
// showing, then the player's pools (player/memory/player_memory.h): its
// PlayerBlock, and the module's header, patterns and samples.

// ---------------------------------------------------------------- the table

struct MemoryRegion {
  const char* what;
  uint32_t start;  // linear
  uint32_t bytes;
  constexpr uint32_t end() const { return start + bytes; }
};

// The PC's regions and the program's, in ascending order.
inline constexpr MemoryRegion kMemoryMap[] = {
    {"interrupt vector table", kInterruptVectorTable, kInterruptVectorTableBytes},
    {"BIOS data area", kBiosDataArea, kBiosDataAreaBytes},
    {"program code", SegmentStart(kProgramCodeSegment), SegmentStart(kProgramDataSegment) - SegmentStart(kProgramCodeSegment)},
    {"program data", SegmentStart(kProgramDataSegment), kProgramDataBytes},
    {"heap", kHeapStartLinear, kConventionalTop - kHeapStartLinear},
    {"graphics frame buffer", Linear(VideoMemory), kFrameBufferBytes},
    {"text buffer", Linear(TextMemory), kTextBufferBytes},
    {"BIOS ROM", SegmentStart(kBiosCodeSegment), kMemorySize - SegmentStart(kBiosCodeSegment)},
};
// Inside the program's data segment, in ascending order.
inline constexpr MemoryRegion kProgramDataMap[] = {
    {"silent sample", Linear(kSilentSample), kSilentSampleBytes},
    {"scramble buffer 1", Linear(kScrambleBuffer1), kScrambleBufferBytes},
    {"scramble buffer 2, the scroll buffer", Linear(kScrambleBuffer2), kScrambleBufferBytes},
    {"scramble first byte", Linear(kScrambleFirstByte), 1},
};

constexpr bool AscendingApart(const MemoryRegion* regions, size_t count) {
  for (size_t i = 0; i + 1 < count; ++i) {
    if (regions[i].end() > regions[i + 1].start) return false;
  }
  return true;
}

constexpr bool Inside(const MemoryRegion* regions, size_t count, uint32_t start, uint32_t end) {
  for (size_t i = 0; i < count; ++i) {
    if (regions[i].start < start || regions[i].end() > end) return false;
  }
  return true;
}

static_assert(AscendingApart(kMemoryMap, std::size(kMemoryMap)), "the memory map's regions overlap");
static_assert(Inside(kMemoryMap, std::size(kMemoryMap), 0, kMemorySize), "a region lies beyond the megabyte");
static_assert(AscendingApart(kProgramDataMap, std::size(kProgramDataMap)), "the program's data overlap");
static_assert(Inside(kProgramDataMap, std::size(kProgramDataMap), SegmentStart(kProgramDataSegment), kHeapStartLinear),
              "the program's data leave their segment");
static_assert(kProgramDataBytes <= kSegmentBytes, "the program's data must be reachable from one segment");
static_assert(kHeapStartLinear < kConventionalTop && kConventionalTop <= Linear(VideoMemory),
              "the heap lies in conventional memory");
static_assert(Linear(kRunTimeScratch) >= kBiosDataArea &&
                  Linear(kRunTimeScratch) + kRunTimeScratchBytes <= kBiosDataArea + kBiosDataAreaBytes,
              "the run time's scratch lies in the BIOS data area");

}  // namespace pc
