// An 8-bit DAC written at one I/O port: each byte written is its output
// (unsigned, 128 = mid-scale) from the time of the write. It reads back
// nothing (a write-only latch: the bus floats high). At power-on it rests
// at mid-scale, so its first sample of silence makes no click.
//
// Time: a write at the clock's now is the output's step at now.
#pragma once

#include <cstdint>

#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/sound/sound.h"

namespace pc {

class ByteDac final : public PortDevice {
 public:
  ByteDac(Clock& clock, Sound& sound);
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override {
    output_.MakeRoom();
    TryOut(port, value);
  }
  // The same with no call, for the machine's direct writes (a player writes
  // it on every output sample): false, having changed nothing, while the
  // step queue is full.
  bool TryOut(uint16_t, uint8_t value) {
    if (!output_.HasRoom()) return false;
    value_ = value;
    output_.SetLevelInRoom(clock_.now(), DacLevel<8>(value));
    return true;
  }
  uint8_t value() const { return value_; }

 private:
  Clock& clock_;
  SoundOutput& output_;
  uint8_t value_ = 0x80;
};

}  // namespace pc
