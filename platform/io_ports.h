// The PC's I/O map: every port of the intro's PC, with the bits and the
// commands written to them and the interrupt lines behind them. The device
// models (pic.h, pit.h, keyboard.h, system_port.h, vga.h,
// sound/sound_blaster.h, sound/parallel_dac.h) answer at these ports; the
// program reaches the same names through platform/pc.h. Nothing here but
// constants, so both sides can include it.
#pragma once

#include <cstdint>

namespace pc {

// ---------------------------------------------------------------- interrupt controller (8259A)

constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint16_t kPicMaskPort = 0x21;  // bit n set: IRQ n masked
// IRQ 0..7 reach interrupt vectors 08h..0Fh.
constexpr uint8_t kPicVectorBase = 0x08;
constexpr int kTimerIrq = 0;     // timer 0's output
constexpr int kKeyboardIrq = 1;  // a byte at the keyboard controller
constexpr uint8_t IrqMaskBit(int irq) { return static_cast<uint8_t>(1u << irq); }
constexpr uint8_t IrqVector(int irq) { return static_cast<uint8_t>(kPicVectorBase + irq); }
constexpr uint8_t kTimerVector = IrqVector(kTimerIrq);        // 08h
constexpr uint8_t kKeyboardVector = IrqVector(kKeyboardIrq);  // 09h

// Operation command words at the command port. OCW2 (bits 4-3 clear) ends
// interrupts: bits 7-5 001 the highest in service, 011 the line in bits
// 2-0. OCW3 (bits 4-3 01) with bit 1 set selects what a read of the command
// port gives: bit 0 set the in-service register, clear the request register.
constexpr uint8_t kPicEndOfInterrupt = 0x20;  // non-specific end of interrupt
constexpr uint8_t kPicSpecificEndOfInterrupt = 0x60;
constexpr uint8_t kPicEndOfInterruptMask = 0xE0;
constexpr uint8_t kPicCommandTypeMask = 0x18;
constexpr uint8_t kPicOcw3 = 0x08;
constexpr uint8_t kPicOcw3SelectRead = 0x02;
constexpr uint8_t kPicOcw3ReadInService = 0x01;

// ---------------------------------------------------------------- interval timer (8253/8254)

// The counters' input clock: every count written to a channel is in these.
constexpr uint32_t kPitClockHz = 1193181;

constexpr uint16_t kPitChannel0Port = 0x40;  // drives IRQ 0
constexpr uint16_t kPitChannel1Port = 0x41;  // the memory refresh requests
constexpr uint16_t kPitChannel2Port = 0x42;  // the speaker
constexpr uint16_t kPitControlPort = 0x43;
constexpr int kPitChannels = 3;
// A count of 0 loads this.
constexpr uint32_t kPitFullCount = 65536;

// The counter modes of the control word's bits 3-1.
enum class PitMode : uint8_t {
  kInterruptOnTerminalCount = 0,  // low from the control word until the count has run out
  kOneShot = 1,                   // hardware-retriggerable one-shot
  kRateGenerator = 2,             // low for one clock of every period
  kSquareWave = 3,                // high for the first half of every period
  kSoftwareStrobe = 4,
  kHardwareStrobe = 5,
};
// How the channel's port is read and written: the control word's bits 5-4.
enum class PitAccess : uint8_t {
  kLatch = 0,  // not an access mode: latches the count for reading
  kLowByte = 1,
  kHighByte = 2,
  kLowThenHigh = 3,
};
// The control word's channel field selecting the 8254's read-back command.
constexpr int kPitReadBack = 3;

// A control word at 0x43, taken apart: bits 7-6 the channel (or
// kPitReadBack), 5-4 the access, 3-1 the mode (6 and 7 are modes 2 and 3
// again), bit 0 BCD counting.
struct PitControl {
  int channel;
  PitAccess access;
  PitMode mode;
  bool bcd;
  constexpr bool operator==(const PitControl&) const = default;
};

constexpr PitControl DecodePitControl(uint8_t word) {
  int mode = (word >> 1) & 7;
  if (mode > 5) mode -= 4;
  return PitControl{word >> 6, static_cast<PitAccess>((word >> 4) & 3), static_cast<PitMode>(mode), (word & 1) != 0};
}

constexpr uint8_t PitControlWord(int channel, PitAccess access, PitMode mode, bool bcd = false) {
  return static_cast<uint8_t>(channel << 6 | static_cast<int>(access) << 4 | static_cast<int>(mode) << 1 | (bcd ? 1 : 0));
}

static_assert(PitControlWord(0, PitAccess::kLowThenHigh, PitMode::kSquareWave) == 0x36);
static_assert(PitControlWord(2, PitAccess::kLowByte, PitMode::kInterruptOnTerminalCount) == 0x90);
static_assert(DecodePitControl(0xB6) == PitControl{2, PitAccess::kLowThenHigh, PitMode::kSquareWave, false});
static_assert(DecodePitControl(0x3D) == PitControl{0, PitAccess::kLowThenHigh, PitMode::kRateGenerator, true});

// ---------------------------------------------------------------- keyboard controller

constexpr uint16_t kKeyboardDataPort = 0x60;
constexpr uint16_t kKeyboardStatusPort = 0x64;
constexpr uint8_t kKeyboardOutputFullBit = 0x01;    // a byte waits at the data port
constexpr uint8_t kKeyboardSystemFlagBit = 0x04;    // the self test passed
constexpr uint8_t kKeyboardNotInhibitedBit = 0x10;

// ---------------------------------------------------------------- system control port B

constexpr uint16_t kSystemControlPort = 0x61;
constexpr uint8_t kTimer2GateBit = 0x01;
constexpr uint8_t kSpeakerDataBit = 0x02;       // the speaker follows timer 2's output AND this
constexpr uint8_t kSystemControlStoredBits = 0x0F;  // bits 0-3 read back as written
constexpr uint8_t kRefreshToggleBit = 0x10;     // read: toggles with each memory refresh request
constexpr uint8_t kTimer2OutputBit = 0x20;      // read: timer 2's output

// ---------------------------------------------------------------- VGA

constexpr uint16_t kDacPixelMaskPort = 0x3C6;
constexpr uint16_t kDacReadIndexPort = 0x3C7;
constexpr uint16_t kDacWriteIndexPort = 0x3C8;
constexpr uint16_t kDacDataPort = 0x3C9;
constexpr uint16_t kInputStatusPort = 0x3DA;
constexpr uint8_t kStatusDisplayDisabled = 0x01;
constexpr uint8_t kStatusVerticalRetrace = 0x08;

// ---------------------------------------------------------------- Sound Blaster 2.0 at 0x220

constexpr uint16_t kSoundBlasterBase = 0x220;
constexpr uint16_t kSoundBlasterLast = 0x22F;
constexpr uint16_t kDspResetPort = 0x226;       // bit 0: the reset line
constexpr uint16_t kDspReadDataPort = 0x22A;
constexpr uint16_t kDspWritePort = 0x22C;       // write: command or data; read: bit 7 busy
constexpr uint16_t kDspReadStatusPort = 0x22E;  // bit 7: a byte waits at 0x22A
constexpr uint8_t kDspResetLineBit = 0x01;
constexpr uint8_t kDspBusyBit = 0x80;
constexpr uint8_t kDspDataWaitingBit = 0x80;
constexpr uint8_t kDspResetAnswer = 0xAA;

// DSP commands.
constexpr uint8_t kDspDirectOutput = 0x10;     // one byte to the 8-bit DAC
constexpr uint8_t kDspDmaOutput8 = 0x14;       // 8-bit DMA output; a 2-byte length
constexpr uint8_t kDspDmaInput8 = 0x24;        // 8-bit DMA input; a 2-byte length
constexpr uint8_t kDspTimeConstant = 0x40;     // one byte
constexpr uint8_t kDspBlockSize = 0x48;        // a 2-byte size
constexpr uint8_t kDspSilence = 0x80;          // a 2-byte length
constexpr uint8_t kDspSpeakerOn = 0xD1;
constexpr uint8_t kDspSpeakerOff = 0xD3;
constexpr uint8_t kDspSpeakerStatus = 0xD8;
constexpr uint8_t kDspIdentify = 0xE0;         // one byte, answered inverted
constexpr uint8_t kDspVersion = 0xE1;
constexpr uint8_t kDspWriteTestRegister = 0xE4;  // one byte

// ---------------------------------------------------------------- a DAC on a parallel port

// The port's registers from its base, and the control lines that clock a
// 10-bit DAC's latches when they rise.
constexpr uint16_t kParallelDataOffset = 0;
constexpr uint16_t kParallelStatusOffset = 1;
constexpr uint16_t kParallelControlOffset = 2;
constexpr uint8_t kParallelLowLatchBit = 0x08;   // control bit 3: low two bits
constexpr uint8_t kParallelHighLatchBit = 0x02;  // control bit 1: high eight bits, output
constexpr uint8_t kParallelIdleStatus = 0x7F;
constexpr uint8_t kParallelControlStoredBits = 0x1F;  // control bits 0-4 are stored; 5-7 read as 1

}  // namespace pc
