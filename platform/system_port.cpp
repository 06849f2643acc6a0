#include "platform/system_port.h"

#include "platform/pit.h"

namespace pc {

namespace {
// One refresh request every 18 timer clocks (timer 1's divisor).
constexpr Ticks kRefreshTicks = 18;
}  // namespace

uint8_t SystemPort::In(uint16_t) {
  Ticks now = clock_.now();
  uint8_t v = value_ & 0x0F;
  if ((now / kRefreshTicks) & 1) v |= 0x10;
  if (pit_.OutputAt(2, now)) v |= 0x20;
  return v;
}

void SystemPort::Out(uint16_t, uint8_t value) {
  Ticks now = clock_.now();
  if (listener_) listener_(now);
  value_ = value & 0x0F;
  pit_.SetGate(2, (value & kTimer2GateBit) != 0);
}

}  // namespace pc
