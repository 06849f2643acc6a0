// The mixer interrupt and the player's control: the timer interrupt that
// writes the output device, mixes one sample from the four voices and drives
// the sequencer at the tick rate; the set-up of the four kinds of output
// device; and starting, stopping and shutting the player down.
#pragma once

#include <cstdint>

namespace player {

// OutputDevice coding: 0x022C Sound Blaster at base 0x220; 0x0000..0x00FF
// the PC speaker; bit 15 set a 10-bit DAC on the parallel port at
// (value AND 0x3FF); any other value an 8-bit DAC at that I/O port.
enum class DeviceKind : uint8_t { kSoundBlaster, kPcSpeaker, kParallelDac10, kByteDac };
constexpr uint16_t kSoundBlasterDevice = 0x022C;
DeviceKind KindOf(uint16_t device);

// Ports of the devices.
constexpr uint16_t kDspResetPort = 0x226;
constexpr uint16_t kDspWritePort = 0x22C;
constexpr uint8_t kDspSpeakerOn = 0xD1;
constexpr uint8_t kDspSpeakerOff = 0xD3;
constexpr uint8_t kDspDirectOutput = 0x10;
constexpr uint8_t kDspBusy = 0x80;
// A DSP that stays busy longer than this many reads of its status (about
// 13 us; a DSP takes a byte within a few) is taken as absent: the byte is
// written anyway, and the two waits of an interrupt stay well inside its
// 82 us period.
constexpr int kDspReadyPolls = 16;

constexpr uint16_t kParallelDacMask = 0x03FF;
constexpr uint8_t kParallelLatchLow = 0x08;
constexpr uint8_t kParallelLatchHigh = 0x02;

constexpr uint32_t kTimerClock = 1193181;
constexpr uint8_t kTimer0SquareWave = 0x36;   // channel 0, low then high, mode 3
constexpr uint8_t kTimer2OneShotWord = 0xB0;  // channel 2, low then high, mode 0
constexpr uint8_t kTimer2OneShotLow = 0x90;   // channel 2, low byte only, mode 0
constexpr uint8_t kSpeakerFirstCount = 0xB0;
constexpr uint8_t kTimerVector = 0x08;

// The mixing step alone: advances the enabled voices by one output sample
// and returns their sum around 512 (0..1020). It touches no port, so any
// source that calls it once per output sample can drive it.
uint16_t MixSample();

// The interrupt routine for each kind of device, the output step built in.
void MixerInterruptSoundBlaster();
void MixerInterruptPcSpeaker();
void MixerInterruptParallelDac10();
void MixerInterruptByteDac();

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
