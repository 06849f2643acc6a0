// A 10-bit resistor DAC on a parallel port at base B. The port's registers:
// data at B (an output latch, read back as written), status at B + 1 (read
// only; nothing drives the status lines, which float high: BUSY reads as 0
// in bit 7, the rest as 1), control at B + 2 (bits 0-4 stored and read
// back, bits 5-7 read as 1). Two control lines clock the DAC's latches:
// when bit 3 goes from 0 to 1 the DAC takes the two low bits of its value
// from data bits 7-6; when bit 1 goes from 0 to 1 it takes the eight high
// bits from the data register and its output changes. Output value v of
// 0..1023 gives the level (v - 512) / 512. At power-on it rests at 512.
//
// Time: accesses at the clock's now; a rising high latch line is the
// output's step at now.
#pragma once

#include <cstdint>

#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/io_ports.h"
#include "platform/sound/sound.h"

namespace pc {

class ParallelDac final : public PortDevice {
 public:
  ParallelDac(uint16_t base, Clock& clock, Sound& sound);
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override {
    output_.MakeRoom();
    TryOut(port, value);
  }
  // With no call, for the machine's direct writes (a player writes the data
  // and control registers twice each on every output sample): false, having
  // changed nothing, for a write that makes a step while the step queue is
  // full.
  bool TryOut(uint16_t port, uint8_t value) {
    switch (port - base_) {
      case kParallelDataOffset:
        data_ = value;  // the DAC does not see it until a latch line rises
        break;
      case kParallelControlOffset: {
        uint8_t rising = static_cast<uint8_t>(value & ~control_);
        if ((rising & kParallelHighLatchBit) && !output_.HasRoom()) return false;
        control_ = value & kParallelControlStoredBits;
        if (rising & kParallelLowLatchBit) lowBits_ = data_ >> 6;
        if (rising & kParallelHighLatchBit) {
          value_ = static_cast<uint16_t>((data_ << 2) | lowBits_);
          output_.SetLevelInRoom(clock_.now(), DacLevel<10>(value_));
        }
        break;
      }
      default:
        break;  // the status register is read only
    }
    return true;
  }
  uint16_t value() const { return value_; }  // the DAC's output, 0..1023

 private:
  uint16_t base_;
  Clock& clock_;
  SoundOutput& output_;
  uint8_t data_ = 0x80;
  uint8_t control_ = 0x0C;  // as the BIOS leaves a printer port: not in reset, selected
  uint8_t lowBits_ = 0;
  uint16_t value_ = 512;
};

}  // namespace pc
