#include "platform/pic.h"

namespace pc {

uint8_t Pic::In(uint16_t port) {
  if (port == kPicMaskPort) return imr_;
  return readIsr_ ? isr_ : irr_;
}

void Pic::Command(uint8_t value) {
  if ((value & 0x18) == 0x08) {  // OCW3: select the register a read of 0x20 gives
    if (value & 0x02) readIsr_ = (value & 0x01) != 0;
    return;
  }
  if ((value & 0xE0) == 0x20) {  // non-specific EOI
    EndOfInterrupt();
    return;
  }
  if ((value & 0xE0) == 0x60) {  // specific EOI
    isr_ = static_cast<uint8_t>(isr_ & ~(1u << (value & 7)));
  }
  // Initialisation words are not modelled: the BIOS set the controller up.
}

}  // namespace pc
