#include "platform/pic.h"

namespace pc {

uint8_t Pic::In(uint16_t port) {
  if (port == kPicMaskPort) return imr_;
  return readIsr_ ? isr_ : irr_;
}

void Pic::Command(uint8_t value) {
  if ((value & kPicCommandTypeMask) == kPicOcw3) {  // select the register a read of the command port gives
    if (value & kPicOcw3SelectRead) readIsr_ = (value & kPicOcw3ReadInService) != 0;
    return;
  }
  if ((value & kPicEndOfInterruptMask) == kPicEndOfInterrupt) {
    EndOfInterrupt();
    return;
  }
  if ((value & kPicEndOfInterruptMask) == kPicSpecificEndOfInterrupt) {
    isr_ = static_cast<uint8_t>(isr_ & ~(1u << (value & 7)));
  }
  // Initialisation words are not modelled: the BIOS set the controller up.
}

}  // namespace pc
