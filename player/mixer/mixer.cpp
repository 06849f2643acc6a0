#include "player/mixer/mixer.h"

#include <bit>
#include <cstring>

#include "platform/pc.h"
#include "player/loader/loader.h"
#include "player/memory/player_memory.h"
#include "player/sequencer/sequencer.h"
#include "player/tables/tables.h"

namespace player {

namespace {

constexpr uint16_t kSilence = 512;
// The DSP reset's two delay loops (8192 and 61440 iterations) as timed
// waits at least as long as they take on a 12 MHz 286.
constexpr uint32_t kDspResetPulseMicroseconds = 6000;
constexpr uint32_t kDspResetSettleMicroseconds = 41000;

// Inline in the routine, with the port reads: the poll loop then costs no
// call.
[[gnu::always_inline]] inline void WaitForDsp() {
  for (int i = 0; i < kDspReadyPolls && (pc::In8(pc::kDspWritePort) & pc::kDspBusyBit); ++i) {
  }
}

// The output steps. The speaker and the DACs are written first thing with
// the value mixed by the previous interrupt; the Sound Blaster takes its
// command first and its data byte after the mix.
template <DeviceKind Kind>
void OutputStart() {
  uint16_t v = Player.MixedValue;
  if constexpr (Kind == DeviceKind::kPcSpeaker) {
    pc::Out8(pc::kPitChannel2Port, static_cast<uint8_t>((v >> 4) + 3));
  } else if constexpr (Kind == DeviceKind::kByteDac) {
    pc::Out8(Player.OutputDevice, static_cast<uint8_t>(v >> 2));
  } else if constexpr (Kind == DeviceKind::kParallelDac10) {
    uint16_t base = Player.OutputDevice & kParallelDacMask;
    auto data = static_cast<uint16_t>(base + pc::kParallelDataOffset);
    auto control = static_cast<uint16_t>(base + pc::kParallelControlOffset);
    pc::Out8(data, static_cast<uint8_t>((v & 3) << 6));
    pc::Out8(control, pc::kParallelLowLatchBit);
    pc::Out8(data, static_cast<uint8_t>(v >> 2));
    pc::Out8(control, pc::kParallelHighLatchBit);
  } else {
    WaitForDsp();
    pc::Out8(pc::kDspWritePort, pc::kDspDirectOutput);
  }
}

template <DeviceKind Kind>
void OutputEnd() {
  if constexpr (Kind == DeviceKind::kSoundBlaster) {
    WaitForDsp();
    pc::Out8(pc::kDspWritePort, static_cast<uint8_t>(Player.MixedValue >> 2));
  }
}

// Little-endian words of memory, read and written whole where the host is
// little-endian too: two byte stores read back as one word would make the
// processor wait for both.
uint16_t Word(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void SetWord(uint8_t* p, uint16_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 2);
    return;
  }
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// One output sample: per enabled voice one addition with carry, one
// position update, one byte fetch, one VolumeTable lookup and one compare.
// PlayerBlock and the samples are read straight from memory: the block's
// offsets stay inside it, and a sample's fetch wraps inside its segment as
// 16-bit offsets do.
uint16_t MixSample() {
  uint8_t* memory = pc::MemoryBytes();
  uint8_t* block = memory + pc::Linear(pc::FarPtr{0, Player.PlayerBlockSegment});
  uint16_t sum = kSilence;
  // The four voices unrolled, so that their chains of loads run side by side.
#pragma GCC unroll 4
  for (int k = 0; k < kChannels; ++k) {
    MixerVoice& voice = MixerVoices[k];
    if (!voice.enabled) continue;
    uint8_t* channel = block + kChannelStateOffset + kChannelStateSize * k;
    uint32_t fraction = uint32_t{Word(channel + kFractionAccumulator)} + voice.stepFraction;
    SetWord(channel + kFractionAccumulator, static_cast<uint16_t>(fraction));
    auto p = static_cast<uint16_t>(Word(channel + kSamplePositionOffset) + voice.stepInteger + (fraction >> 16));
    // The byte is fetched before the end test, at the advanced position.
    uint8_t b = memory[pc::Linear(pc::FarPtr{p, Word(channel + kSamplePositionSegment)})];
    auto v = static_cast<int8_t>(block[uint32_t{kVolumeTableOffset} + (uint32_t{voice.volume} << 8) + b]);
    if (p >= voice.endOffset) {
      uint16_t loop = Word(channel + kLoopStart);
      if (loop != kNoLoop) {
        p = loop;
      } else {
        // Ended: silent from now on, and held just past its end, so that
        // every later fetch comes from the zero bytes after the sample's
        // data and never walks on past its block.
        voice.volume = 0;
        p = voice.endOffset == 0xFFFF ? voice.endOffset : static_cast<uint16_t>(voice.endOffset + 1);
      }
    }
    SetWord(channel + kSamplePositionOffset, p);
    sum = static_cast<uint16_t>(sum + v);
  }
  return sum;
}

namespace {

template <DeviceKind Kind>
void MixerInterrupt() {
  // The processor saved the interrupted program's state on entry and IRET
  // brings it back; nothing of the foreground is touched here.
  OutputStart<Kind>();
  Player.MixedValue = MixSample();
  uint32_t ticks = uint32_t{Player.TickAccumulator} + TickIncrement;
  Player.TickAccumulator = static_cast<uint16_t>(ticks);
  if (ticks >> 16) PlayerTick();
  OutputEnd<Kind>();
  pc::Out8(pc::kPicCommandPort, pc::kPicEndOfInterrupt);
}

}  // namespace

uint64_t InterruptsBeforeNextTick() {
  uint32_t increment = TickIncrement;
  if (increment == 0) return UINT64_MAX;
  uint32_t left = 0x10000u - Player.TickAccumulator;
  return (left + increment - 1) / increment - 1;
}

namespace {

pc::InterruptRoutine RoutineFor(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::kSoundBlaster:
      return MixerInterruptSoundBlaster;
    case DeviceKind::kPcSpeaker:
      return MixerInterruptPcSpeaker;
    case DeviceKind::kParallelDac10:
      return MixerInterruptParallelDac10;
    case DeviceKind::kByteDac:
      break;
  }
  return MixerInterruptByteDac;
}

}  // namespace

void MixerInterruptSoundBlaster() { MixerInterrupt<DeviceKind::kSoundBlaster>(); }
void MixerInterruptPcSpeaker() { MixerInterrupt<DeviceKind::kPcSpeaker>(); }
void MixerInterruptParallelDac10() { MixerInterrupt<DeviceKind::kParallelDac10>(); }
void MixerInterruptByteDac() { MixerInterrupt<DeviceKind::kByteDac>(); }

DeviceKind KindOf(uint16_t device) {
  if (device == kSoundBlasterDevice) return DeviceKind::kSoundBlaster;
  if (device <= kLastPcSpeakerDevice) return DeviceKind::kPcSpeaker;
  if (device & kParallelDacFlag) return DeviceKind::kParallelDac10;
  return DeviceKind::kByteDac;
}

namespace {

// The device's set-up and the player's first allocation, with interrupts
// disabled by the caller.
uint8_t ConfigureDeviceDisabled(uint16_t mixingRate, uint16_t device) {
  DeviceKind kind = KindOf(device);
  switch (kind) {
    case DeviceKind::kSoundBlaster:
      pc::Out8(pc::kDspResetPort, pc::kDspResetLineBit);
      pc::DelayMicroseconds(kDspResetPulseMicroseconds);
      pc::Out8(pc::kDspResetPort, 0);
      pc::DelayMicroseconds(kDspResetSettleMicroseconds);
      pc::Out8(pc::kDspWritePort, pc::kDspSpeakerOn);
      break;
    case DeviceKind::kPcSpeaker:
      pc::Out8(pc::kPitControlPort, kTimer2OneShotWord);
      pc::Out8(pc::kPitChannel2Port, static_cast<uint8_t>(kSpeakerFirstCount));
      pc::Out8(pc::kPitChannel2Port, static_cast<uint8_t>(kSpeakerFirstCount >> 8));
      pc::Out8(pc::kPitControlPort, kTimer2OneShotLow);
      pc::Out8(pc::kSystemControlPort, static_cast<uint8_t>(pc::In8(pc::kSystemControlPort) | kSpeakerBits));
      break;
    case DeviceKind::kParallelDac10:
      pc::Out8(static_cast<uint16_t>((device & kParallelDacMask) + pc::kParallelControlOffset), pc::kParallelHighLatchBit);
      break;
    case DeviceKind::kByteDac:
      break;
  }
  if (!(Player.PlayerFlags & kFlagInitialised)) {
    uint16_t header = PoolAlloc(kModulePool, kHeaderBytes);
    if (header == 0) return 1;
    Player.HeaderSegment = header;
    if (AllocatePlayerBlock() == 0) return 1;
    Player.PlayerFlags = kFlagInitialised;
    Player.HandlerEntry = pc::RegisterRoutine(RoutineFor(kind)).offset;
    Player.SavedTimerVector = pc::DosGetVector(pc::kTimerVector);
  }
  FillScaledTickRateTable(mixingRate);
  Player.TimerDivisor = TimerDivisorFor(mixingRate);
  return 0;
}

}  // namespace

// Enabling interrupts again can run the routines that came due, and they may
// end the program: so it is done on the way out, never from a destructor.
uint8_t ConfigureDevice(uint16_t mixingRate, uint16_t device) {
  pc::DisableInterrupts();
  uint8_t result = ConfigureDeviceDisabled(mixingRate, device);
  pc::EnableInterrupts();
  return result;
}

uint8_t PlayerInit(uint16_t mixingRate, uint16_t device) {
  pc::DisableInterrupts();
  // The timer's line open.
  Player.SavedPicMask = static_cast<uint8_t>(pc::In8(pc::kPicMaskPort) & ~pc::IrqMaskBit(pc::kTimerIrq));
  Player.SavedDataSegment = pc::kProgramDataSegment;
  Player.OutputDevice = device;
  uint8_t result = ConfigureDevice(mixingRate, device);
  if (result == 0) {
    ResetChannels();
    TickIncrement = 0;  // no ticks until PlayerStart chooses the rate again
  }
  pc::Out8(pc::kPicMaskPort, Player.SavedPicMask);
  pc::EnableInterrupts();
  return result;
}

void PlayerStart() {
  if (!(Player.PlayerFlags & kFlagInitialised)) {
    pc::EnableInterrupts();
    return;
  }
  pc::DisableInterrupts();
  Player.PlayerFlags = kFlagInitialised | kFlagTimerRunning;
  ResetChannels();
  pc::Out8(pc::kPitControlPort, kTimer0SquareWave);
  pc::Out8(pc::kPitChannel0Port, static_cast<uint8_t>(Player.TimerDivisor));
  pc::Out8(pc::kPitChannel0Port, static_cast<uint8_t>(Player.TimerDivisor >> 8));
  pc::DosSetVector(pc::kTimerVector, pc::FarPtr{Player.HandlerEntry, pc::kProgramCodeSegment});
  pc::EnableInterrupts();
}

void PlayerStop() {
  if (!(Player.PlayerFlags & kFlagInitialised)) {
    pc::EnableInterrupts();
    return;
  }
  if (Player.PlayerFlags & kFlagTimerRunning) {
    pc::DisableInterrupts();
    pc::Out8(pc::kPitControlPort, kTimer0SquareWave);
    pc::Out8(pc::kPitChannel0Port, static_cast<uint8_t>(kStoppedDivisor));
    pc::Out8(pc::kPitChannel0Port, static_cast<uint8_t>(kStoppedDivisor >> 8));
    switch (KindOf(Player.OutputDevice)) {
      case DeviceKind::kPcSpeaker:
        pc::Out8(pc::kSystemControlPort, static_cast<uint8_t>(pc::In8(pc::kSystemControlPort) & ~kSpeakerBits));
        break;
      case DeviceKind::kSoundBlaster:
        pc::Out8(pc::kDspWritePort, pc::kDspSpeakerOff);
        break;
      default:
        break;  // a DAC keeps its last value
    }
  }
  pc::DosSetVector(pc::kTimerVector, Player.SavedTimerVector);
  pc::EnableInterrupts();
}

void PlayerShutdown() {
  PlayerStop();
  PoolFreeAll(kModulePool);
  PoolFreeAll(kBlockPool);
}

}  // namespace player
