// System control port B at 0x61. Bit 0: gate of timer 2; bit 1: speaker
// data (the cone follows timer 2's output AND this bit); bits 2-3 written
// back as stored. On reading, bit 4 toggles with each memory refresh
// request (about every 15 us) and bit 5 is timer 2's output.
//
// Time: accesses at the clock's now; a read works its bits out from it, and
// a write tells the listener that time before it takes effect.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/io_ports.h"

namespace pc {

class Pit;

class SystemPort : public PortDevice {
 public:
  SystemPort(Clock& clock, Pit& pit) : clock_(clock), pit_(pit) {}
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

  uint8_t value() const { return value_; }
  // Called before a write takes effect, with the time (for the speaker).
  void SetChangeListener(std::function<void(Ticks)> listener) { listener_ = std::move(listener); }

 private:
  Clock& clock_;
  Pit& pit_;
  uint8_t value_ = 0x00;
  std::function<void(Ticks)> listener_;
};

}  // namespace pc
