// The 8259A interrupt controller of the PC (master only): IRQ 0..7 map to
// interrupts 08h..0Fh. Requests are edge triggered and latched in the IRR;
// the highest-priority unmasked request above everything in service is
// delivered; 0x20 written to port 0x20 ends the highest one in service.
//
// Time: the controller keeps none. A request is latched when a device raises
// it, at the clock's now, and the machine asks for the pending one after each
// step of time and each access that may let one through.
#pragma once

#include <cstdint>

#include "platform/bus.h"
#include "platform/io_ports.h"

namespace pc {

// The mask DOS leaves: timer, keyboard, cascade and floppy lines open.
constexpr uint8_t kPicBootMask = 0xB8;

class Pic final : public PortDevice {
 public:
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override {
    if (!TryOut(port, value)) Command(value);
  }
  // A new mask or an end of interrupt, with no call, for the machine's
  // direct writes (every interrupt routine ends with an end of interrupt):
  // false, having changed nothing, for any other command.
  bool TryOut(uint16_t port, uint8_t value) {
    if (port == kPicMaskPort) {
      imr_ = value;
    } else if (value == kPicEndOfInterrupt) {
      EndOfInterrupt();
    } else {
      return false;
    }
    return true;
  }

  void RaiseIrq(int irq) { irr_ |= static_cast<uint8_t>(1u << irq); }
  // The IRQ that would be delivered now, or -1: the lowest unmasked request,
  // unless it or a line of higher priority (a lower number) is in service.
  int Pending() const {
    unsigned requests = irr_ & ~unsigned{imr_} & 0xFFu;
    if (requests == 0) return -1;
    int irq = __builtin_ctz(requests);
    if (isr_ & ((2u << irq) - 1)) return -1;
    return irq;
  }
  // The processor takes IRQ `irq`: request cleared, marked in service.
  void Acknowledge(int irq) {
    uint8_t bit = static_cast<uint8_t>(1u << irq);
    irr_ = static_cast<uint8_t>(irr_ & ~bit);
    isr_ |= bit;
  }

  uint8_t mask() const { return imr_; }
  uint8_t requests() const { return irr_; }
  uint8_t inService() const { return isr_; }

 private:
  void Command(uint8_t value);
  // Non-specific EOI: the highest priority in service, the lowest bit, ends.
  void EndOfInterrupt() { isr_ = static_cast<uint8_t>(isr_ & (isr_ - 1)); }

  uint8_t imr_ = kPicBootMask;
  uint8_t irr_ = 0;
  uint8_t isr_ = 0;
  bool readIsr_ = false;  // OCW3 read-register select
};

}  // namespace pc
