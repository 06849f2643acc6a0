/*
 * Emulates part of a PC BIOS: interrupt routines, key translation, the key queue and the video
 * mode record. Install has to run first, as it registers the routines, sets the vectors and
 * empties the queue. After that a scan code goes from the keyboard port through
 * BiosKeyboardRoutine and Translate into PushKey, and PopKey takes it out. The lasting state is in
 * the emulated data area, so code that reads that memory directly sees the same values.
 */
#include "platform/bios.h"

#include "platform/machine.h"

namespace pc {

namespace {

constexpr uint32_t Bda(uint16_t offset) { return kBiosDataArea + offset; }

// Characters of the set-1 make codes 0x00..0x58, without and with shift.
// 0 marks keys without a character; keypad digits are handled apart.
constexpr char kPlain[0x59] = {
    0,    0x1B, '1', '2', '3', '4',  '5', '6', '7', '8', '9', '0', '-', '=', 0x08, 0x09,  // 00-0F
    'q',  'w',  'e', 'r', 't', 'y',  'u', 'i', 'o', 'p', '[', ']', 0x0D, 0, 'a', 's',    // 10-1F
    'd',  'f',  'g', 'h', 'j', 'k',  'l', ';', '\'', '`', 0, '\\', 'z', 'x', 'c', 'v',   // 20-2F
    'b',  'n',  'm', ',', '.', '/',  0,   '*', 0,   ' ', 0,   0,   0,   0,   0,   0,     // 30-3F
    0,    0,    0,   0,   0,   0,    0,   0,   0,   0,   '-', 0,   0,   0,   '+', 0,     // 40-4F
    0,    0,    0,   0,   0,   0,    0,   0,   0};                                        // 50-58
// Indexed like kPlain, so the two tables have to stay aligned entry by entry: make code 0x02 is
// '1' there and '!' here.
constexpr char kShifted[0x59] = {
    0,    0x1B, '!', '@', '#', '$',  '%', '^', '&', '*', '(', ')', '_', '+', 0x08, 0x09,
    'Q',  'W',  'E', 'R', 'T', 'Y',  'U', 'I', 'O', 'P', '{', '}', 0x0D, 0, 'A', 'S',
    'D',  'F',  'G', 'H', 'J', 'K',  'L', ':', '"', '~', 0,   '|', 'Z', 'X', 'C', 'V',
    'B',  'N',  'M', '<', '>', '?',  0,   '*', 0,   ' ', 0,   0,   0,   0,   0,   0,
    0,    0,    0,   0,   0,   0,    0,   0,   0,   0,   '-', 0,   0,   0,   '+', 0,
    0,    0,    0,   0,   0,   0,    0,   0,   0};
// Keypad 0x47..0x53 with Num Lock on.
constexpr char kKeypad[13] = {'7', '8', '9', '-', '4', '5', '6', '+', '1', '2', '3', '0', '.'};

constexpr uint8_t kRightShiftFlag = 0x01, kLeftShiftFlag = 0x02, kCtrlFlag = 0x04, kAltFlag = 0x08,
                  kScrollFlag = 0x10, kNumFlag = 0x20, kCapsFlag = 0x40;

// Install points every vector here first, so an interrupt that nothing has hooked, such as 1Ch,
// simply returns.
void BiosIret() {}

// Interrupt 08h: one tick of the time of day, the user hook 1Ch, then the
// end of the interrupt.
void BiosTimerRoutine() {
  Machine& m = CurrentMachine();
  Memory& mem = m.memory();
  uint32_t ticks = mem.Read16(Bda(kBdaTimerTicks)) | (uint32_t{mem.Read16(Bda(kBdaTimerTicks + 2))} << 16);
  // The count runs from 0 to 0x1800AF; the tick that would make it 0x1800B0 starts a new day at 0
  // and sets the overflow byte.
  if (++ticks >= kTicksPerDay) {
    ticks = 0;
    mem.Write8(Bda(kBdaTimerOverflow), 1);
  }
  mem.Write16(Bda(kBdaTimerTicks), static_cast<uint16_t>(ticks));
  mem.Write16(Bda(kBdaTimerTicks + 2), static_cast<uint16_t>(ticks >> 16));
  m.CallInterrupt(0x1C);
  Out8(kPicCommandPort, kPicEndOfInterrupt);
}

// Interrupt 09h: one byte from the keyboard controller.
void BiosKeyboardRoutine() {
  Machine& m = CurrentMachine();
  Memory& mem = m.memory();
  uint8_t code = In8(kKeyboardDataPort);
  uint8_t flags3 = mem.Read8(Bda(kBdaKeyboardFlags3));
  bool extended = (flags3 & 0x02) != 0;
  if (code == 0xE0 || code == 0xE1) {
    // The prefix is only remembered; the next interrupt brings the code it belongs to and clears
    // the bit, so it affects one code.
    mem.Write8(Bda(kBdaKeyboardFlags3), flags3 | 0x02);
    Out8(kPicCommandPort, kPicEndOfInterrupt);
    return;
  }
  mem.Write8(Bda(kBdaKeyboardFlags3), flags3 & ~0x02);
  bool release = (code & 0x80) != 0;
  uint8_t make = code & 0x7F;
  uint8_t flags = mem.Read8(Bda(kBdaShiftFlags));
  uint8_t held = mem.Read8(Bda(kBdaShiftHeld));

  uint8_t shiftBit = 0;
  if (make == keys::kLeftShift && !extended) shiftBit = kLeftShiftFlag;  // E0 2A is a fake shift
  if (make == keys::kRightShift && !extended) shiftBit = kRightShiftFlag;
  if (make == keys::kLeftCtrl) shiftBit = kCtrlFlag;
  if (make == keys::kLeftAlt) shiftBit = kAltFlag;
  uint8_t lockBit = 0;
  if (!extended) {
    if (make == keys::kCapsLock) lockBit = kCapsFlag;
    if (make == 0x45) lockBit = kNumFlag;
    if (make == 0x46) lockBit = kScrollFlag;
  }

  if (shiftBit) {
    flags = release ? (flags & ~shiftBit) : (flags | shiftBit);
    mem.Write8(Bda(kBdaShiftFlags), flags);
  } else if (lockBit) {
    // Toggle once per press; repeats of a held lock key change nothing.
    if (release) {
      held &= ~lockBit;
    } else if (!(held & lockBit)) {
      held |= lockBit;
      flags ^= lockBit;
    }
    mem.Write8(Bda(kBdaShiftFlags), flags);
    mem.Write8(Bda(kBdaShiftHeld), held);
  } else if (!release && !(extended && (make == keys::kLeftShift || make == keys::kRightShift))) {
    // The fake shifts E0 2A and E0 36 set no shiftBit above, so the condition has to keep them
    // out, or they would queue entries like 0x2A00. A plain lower-case a gives 0x1E61.
    int ch = Bios::Translate(make, extended, flags);
    if (ch >= 0) m.bios().PushKey(static_cast<uint16_t>((make << 8) | ch));
  }
  Out8(kPicCommandPort, kPicEndOfInterrupt);
}

}  // namespace

int Bios::Translate(uint8_t code, bool extended, uint8_t flags) {
  if (code == 0 || code > 0x58) return -1;
  if (extended) {
    if (code == 0x1C) return 0x0D;  // keypad Enter
    if (code == 0x35) return '/';   // keypad slash
    return 0;                       // cursor block: no character
  }
  bool shift = (flags & (kLeftShiftFlag | kRightShiftFlag)) != 0;
  // Alt wins over Ctrl, Shift and the locks; the queued entry then carries just the scan code.
  if (flags & kAltFlag) return 0;
  if (code >= 0x47 && code <= 0x53 && code != 0x4A && code != 0x4E) {
    // Shift inverts Num Lock: with the lock on, 0x47 gives '7', and with Shift held as well it
    // gives 0. Keypad minus and plus skip this and come from the main tables.
    bool digits = ((flags & kNumFlag) != 0) != shift;
    return digits ? kKeypad[code - 0x47] : 0;
  }
  char plain = kPlain[code];
  char shifted = kShifted[code];
  bool letter = plain >= 'a' && plain <= 'z';
  if (flags & kCtrlFlag) {
    // Ctrl with a letter gives its place in the alphabet, so Ctrl+C is 3.
    if (letter) return plain - 'a' + 1;
    return plain == 0x0D || plain == 0x08 || plain == 0x1B ? plain : -1;
  }
  // Caps Lock affects letters alone and Shift undoes it; digits and signs follow Shift only.
  bool upper = letter ? (shift != ((flags & kCapsFlag) != 0)) : shift;
  return static_cast<uint8_t>(upper ? shifted : plain);
}

void Bios::Install() {
  Memory& mem = machine_.memory();
  machine_.RegisterRoutineAt(kBiosIretRoutine, BiosIret);
  machine_.RegisterRoutineAt(kBiosTimerRoutine, BiosTimerRoutine);
  machine_.RegisterRoutineAt(kBiosKeyboardRoutine, BiosKeyboardRoutine);
  // All vectors are filled before the two real handlers go in; the other order would overwrite
  // them.
  for (uint32_t n = 0; n < 256; ++n) mem.WriteFar(VectorAddress(static_cast<uint8_t>(n)), kBiosIretRoutine);
  mem.WriteFar(VectorAddress(kTimerVector), kBiosTimerRoutine);
  mem.WriteFar(VectorAddress(kKeyboardVector), kBiosKeyboardRoutine);
  mem.Write16(Bda(kBdaKeyHead), kBdaKeyBufferStart);
  mem.Write16(Bda(kBdaKeyTail), kBdaKeyBufferStart);
  mem.Write16(Bda(kBdaKeyBufferStartPointer), kBdaKeyBufferStart);
  mem.Write16(Bda(kBdaKeyBufferEndPointer), kBdaKeyBufferEnd);
  mem.Write8(Bda(kBdaShiftFlags), 0);  // all shifts up, all locks off
  SetVideoMode(kModeText);
}

void Bios::SetVideoMode(uint8_t mode) {
  Vga& vga = machine_.vga();
  vga.SetMode(mode);
  Memory& mem = machine_.memory();
  // The mode is read back from the card, so the data area records what it holds, not what was
  // asked for.
  mem.Write8(Bda(kBdaVideoMode), vga.mode());
  mem.Write16(Bda(kBdaColumns), vga.mode() == kModeGraphics ? kGraphicsWidth / 8 : kTextColumns);
  mem.Write16(Bda(kBdaCursor), 0);
}

uint8_t Bios::GetVideoMode() const { return machine_.memory().Read8(Bda(kBdaVideoMode)); }

bool Bios::KeyQueueEmpty() const {
  const Memory& mem = machine_.memory();
  return mem.Read16(Bda(kBdaKeyHead)) == mem.Read16(Bda(kBdaKeyTail));
}

// The caller checks KeyQueueEmpty first: with nothing queued this would return an old slot and
// move the head past the tail.
uint16_t Bios::PopKey() {
  Memory& mem = machine_.memory();
  uint16_t head = mem.Read16(Bda(kBdaKeyHead));
  uint16_t entry = mem.Read16(Bda(head));
  head = static_cast<uint16_t>(head + 2);
  if (head >= kBdaKeyBufferEnd) head = kBdaKeyBufferStart;
  mem.Write16(Bda(kBdaKeyHead), head);
  return entry;
}

bool Bios::PushKey(uint16_t entry) {
  Memory& mem = machine_.memory();
  uint16_t tail = mem.Read16(Bda(kBdaKeyTail));
  uint16_t next = static_cast<uint16_t>(tail + 2);
  if (next >= kBdaKeyBufferEnd) next = kBdaKeyBufferStart;
  // One slot stays unused so that equal head and tail can mean empty: the 16 words from 0x1E to
  // 0x3E hold at most 15 keys.
  if (next == mem.Read16(Bda(kBdaKeyHead))) return false;  // full: the key is lost (and beeps)
  mem.Write16(Bda(tail), entry);
  mem.Write16(Bda(kBdaKeyTail), next);
  return true;
}

uint32_t Bios::TimerTicks() const {
  const Memory& mem = machine_.memory();
  return mem.Read16(Bda(kBdaTimerTicks)) | (uint32_t{mem.Read16(Bda(kBdaTimerTicks + 2))} << 16);
}

}  // namespace pc
