#include "platform/bus.h"

#include <algorithm>
#include <stdexcept>

namespace pc {

Bus::Bus() : devices_{nullptr} {}

void Bus::Map(uint16_t first, uint16_t last, PortDevice* device) {
  auto it = std::find(devices_.begin(), devices_.end(), device);
  size_t index = static_cast<size_t>(it - devices_.begin());
  if (it == devices_.end()) {
    if (devices_.size() == 256) throw std::length_error("too many port devices");
    devices_.push_back(device);
  }
  for (uint32_t p = first; p <= last; ++p) map_[p] = static_cast<uint8_t>(index);
}

void Bus::Unmap(uint16_t first, uint16_t last) {
  for (uint32_t p = first; p <= last; ++p) map_[p] = 0;
}

PortDevice* Bus::DeviceAt(uint16_t port) const { return devices_[map_[port]]; }

uint8_t Bus::In(uint16_t port, Ticks now) {
  PortDevice* d = devices_[map_[port]];
  uint8_t v = d ? d->In(port) : 0xFF;
  if (log_) log_->push_back({now, port, v, false});
  return v;
}

void Bus::Out(uint16_t port, uint8_t value, Ticks now) {
  if (log_) log_->push_back({now, port, value, true});
  if (PortDevice* d = devices_[map_[port]]) d->Out(port, value);
}

}  // namespace pc
