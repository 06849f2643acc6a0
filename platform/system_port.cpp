#include "platform/system_port.h"

#include "platform/pit.h"

namespace pc {

namespace {
// One refresh request every kBiosRefreshCount timer clocks (timer 1's divisor).
constexpr Ticks kRefreshTicks = kBiosRefreshCount;
}  // namespace

uint8_t SystemPort::In(uint16_t) {
  Ticks now = clock_.now();
  uint8_t v = value_ & kSystemControlStoredBits;
  if ((now / kRefreshTicks) & 1) v |= kRefreshToggleBit;
  if (pit_.OutputAt(2, now)) v |= kTimer2OutputBit;
  return v;
}

void SystemPort::Out(uint16_t, uint8_t value) {
  Ticks now = clock_.now();
  if (listener_) listener_(now);
  value_ = value & kSystemControlStoredBits;
  pit_.SetGate(2, (value & kTimer2GateBit) != 0);
}

}  // namespace pc
