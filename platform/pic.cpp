#include "platform/pic.h"

namespace pc {

uint8_t Pic::In(uint16_t port) {
  if (port == kPicMaskPort) return imr_;
  return readIsr_ ? isr_ : irr_;
}

void Pic::Out(uint16_t port, uint8_t value) {
  if (port == kPicMaskPort) {
    imr_ = value;
    return;
  }
  if ((value & 0x18) == 0x08) {  // OCW3: select the register a read of 0x20 gives
    if (value & 0x02) readIsr_ = (value & 0x01) != 0;
    return;
  }
  if ((value & 0xE0) == 0x20) {  // non-specific EOI: clear the highest in service
    for (int irq = 0; irq < 8; ++irq) {
      if (isr_ & (1u << irq)) {
        isr_ = static_cast<uint8_t>(isr_ & ~(1u << irq));
        break;
      }
    }
    return;
  }
  if ((value & 0xE0) == 0x60) {  // specific EOI
    isr_ = static_cast<uint8_t>(isr_ & ~(1u << (value & 7)));
  }
  // Initialisation words are not modelled: the BIOS set the controller up.
}

int Pic::Pending() const {
  for (int irq = 0; irq < 8; ++irq) {
    uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (isr_ & bit) return -1;  // same or higher priority in service
    if ((irr_ & bit) && !(imr_ & bit)) return irq;
  }
  return -1;
}

void Pic::Acknowledge(int irq) {
  uint8_t bit = static_cast<uint8_t>(1u << irq);
  irr_ = static_cast<uint8_t>(irr_ & ~bit);
  isr_ |= bit;
}

}  // namespace pc
