// The BIOS of the emulated PC: its data area at 0040:0000, the timer routine
// on interrupt 08h (counts ticks at 0040:006C, calls 1Ch, ends the
// interrupt), the keyboard routine on interrupt 09h (scan codes from port
// 0x60 into the key queue at 0040:001E, shift states at 0040:0017), and the
// video services' mode set and get.
#pragma once

#include <cstdint>

#include "platform/memory_map.h"

namespace pc {

class Machine;

// The routines' addresses in the BIOS ROM, where a PC/AT BIOS keeps them.
constexpr FarPtr kBiosTimerRoutine{0xFEA5, kBiosCodeSegment};
constexpr FarPtr kBiosKeyboardRoutine{0xE987, kBiosCodeSegment};
constexpr FarPtr kBiosIretRoutine{0xFF53, kBiosCodeSegment};

// Offsets in the BIOS data area (segment 0x0040).
constexpr uint16_t kBdaShiftFlags = 0x17;
constexpr uint16_t kBdaShiftHeld = 0x18;
constexpr uint16_t kBdaKeyHead = 0x1A;
constexpr uint16_t kBdaKeyTail = 0x1C;
constexpr uint16_t kBdaKeyBufferStart = 0x1E;
constexpr uint16_t kBdaKeyBufferEnd = 0x3E;
constexpr uint16_t kBdaVideoMode = 0x49;
constexpr uint16_t kBdaColumns = 0x4A;
constexpr uint16_t kBdaCursor = 0x50;  // page 0: column, then row
constexpr uint16_t kBdaTimerTicks = 0x6C;
constexpr uint16_t kBdaTimerOverflow = 0x70;
constexpr uint16_t kBdaKeyBufferStartPointer = 0x80;  // the key queue's bounds: kBdaKeyBufferStart...
constexpr uint16_t kBdaKeyBufferEndPointer = 0x82;    // ...and kBdaKeyBufferEnd
constexpr uint16_t kBdaKeyboardFlags3 = 0x96;  // bit 1: last code was E0
constexpr uint32_t kTicksPerDay = 0x1800B0;

class Bios {
 public:
  explicit Bios(Machine& machine) : machine_(machine) {}
  // Fills the vector table and the data area as the BIOS and DOS leave them.
  void Install();

  void SetVideoMode(uint8_t mode);
  uint8_t GetVideoMode() const;

  bool KeyQueueEmpty() const;
  uint16_t PopKey();              // scan code in the high byte, character low
  bool PushKey(uint16_t entry);   // false when the queue is full
  uint32_t TimerTicks() const;

  // The character a make code gives with the shift states in `flags`
  // (0 for keys without one), or -1 for a key that queues nothing.
  static int Translate(uint8_t code, bool extended, uint8_t flags);

 private:
  Machine& machine_;
};

}  // namespace pc
