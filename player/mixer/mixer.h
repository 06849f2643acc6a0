// The mixer interrupt and the player's control: the timer interrupt that
// writes the output device, mixes one sample from the four voices and drives
// the sequencer at the tick rate; the set-up of the four kinds of output
// device; and starting, stopping and shutting the player down.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace player {

// OutputDevice coding: 0x022C (the DSP's write port) the Sound Blaster at
// base 0x220; 0x0000..0x00FF the PC speaker; bit 15 set a 10-bit DAC on the
// parallel port at (value AND 0x3FF); any other value an 8-bit DAC at that
// I/O port.
enum class DeviceKind : uint8_t { kSoundBlaster, kPcSpeaker, kParallelDac10, kByteDac };
constexpr uint16_t kSoundBlasterDevice = pc::kDspWritePort;
constexpr uint16_t kPcSpeakerDevice = 0x0000;
constexpr uint16_t kLastPcSpeakerDevice = 0x00FF;
constexpr uint16_t kParallelDacFlag = 0x8000;
constexpr uint16_t kParallelDacMask = 0x03FF;
DeviceKind KindOf(uint16_t device);

// A DSP that stays busy longer than this many reads of its status (about
// 13 us; a DSP takes a byte within a few) is taken as absent: the byte is
// written anyway, and the two waits of an interrupt stay well inside its
// 82 us period.
constexpr int kDspReadyPolls = 16;

// The timer's control words: timer 0 a square wave at the mixing rate;
// timer 2, the speaker's, counting down once per written count (mode 0),
// first with a whole count, then with its low byte alone per sample.
constexpr uint8_t kTimer0SquareWave =
    pc::PitControlWord(0, pc::PitAccess::kLowThenHigh, pc::PitMode::kSquareWave);
constexpr uint8_t kTimer2OneShotWord =
    pc::PitControlWord(2, pc::PitAccess::kLowThenHigh, pc::PitMode::kInterruptOnTerminalCount);
constexpr uint8_t kTimer2OneShotLow =
    pc::PitControlWord(2, pc::PitAccess::kLowByte, pc::PitMode::kInterruptOnTerminalCount);
constexpr uint16_t kSpeakerFirstCount = 0x00B0;
// Timer 2's gate and the speaker's data line, both on while the speaker plays.
constexpr uint8_t kSpeakerBits = pc::kTimer2GateBit | pc::kSpeakerDataBit;
// The divisor PlayerStop leaves timer 0 at.
constexpr uint16_t kStoppedDivisor = 0xFFFF;

// The mixing rate the intro plays at; the tools play as it does.
constexpr uint16_t kMixingRate = 12000;
// Timer 0's divisor for a mixing rate, as PlayerInit sets it: one less than
// the quotient, so the timer runs a little faster than asked.
constexpr uint16_t TimerDivisorFor(uint16_t mixingRate) {
  return static_cast<uint16_t>(pc::kPitClockHz / mixingRate - 1);
}
constexpr uint16_t kTimerDivisor = TimerDivisorFor(kMixingRate);
static_assert(kTimerDivisor == 98);
// Timer interrupts a second while the player runs at kMixingRate: 12175.
constexpr double kInterruptsPerSecond = static_cast<double>(pc::kPitClockHz) / kTimerDivisor;

// The mixing step alone: advances the enabled voices by one output sample
// and returns their sum around 512 (0..1020). It touches no port, so any
// source that calls it once per output sample can drive it.
uint16_t MixSample();

// The interrupt routine for each kind of device, the output step built in.
void MixerInterruptSoundBlaster();
void MixerInterruptPcSpeaker();
void MixerInterruptParallelDac10();
void MixerInterruptByteDac();
// How many of the routine's next interrupts go by before the one that
// ticks the player: in each, TickIncrement adds to TickAccumulator, and
// the one whose sum carries out of 16 bits ticks. The largest count when
// no tick is due at all. Nothing but the mix changes in those before it.
uint64_t InterruptsBeforeNextTick();

// Device set-up; on the first call also the player's memory, the bound
// interrupt routine and the saved timer vector. 0: ready; 1: memory refused.
uint8_t ConfigureDevice(uint16_t mixingRate, uint16_t device);
uint8_t PlayerInit(uint16_t mixingRate, uint16_t device);
// Song from its first order position, timer at the mixing rate, the timer
// interrupt on the mixer. Nothing unless the player is initialised.
void PlayerStart();
// Timer back to divisor 0xFFFF, the device silent, the old timer vector back.
void PlayerStop();
// PlayerStop, then the module's and the player's memory released.
void PlayerShutdown();

}  // namespace player
