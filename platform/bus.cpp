/*
 * Keeps the port map and the optional access log. Ports hold an index into the device list, and
 * index 0, the empty entry, makes a port unmapped; while a log is set, the direct list is blank so
 * that callers cannot bypass the record.
 */
#include "platform/bus.h"

#include <algorithm>
#include <stdexcept>

namespace pc {

Bus::Bus() = default;

void Bus::Map(uint16_t first, uint16_t last, PortDevice* device) {
  auto end = devices_.begin() + static_cast<ptrdiff_t>(deviceCount_);
  auto it = std::find(devices_.begin(), end, device);
  size_t index = static_cast<size_t>(it - devices_.begin());
  if (it == end) {
    if (deviceCount_ == devices_.size()) throw std::length_error("too many port devices");
    devices_[deviceCount_++] = device;
    if (!log_) direct_ = devices_;
  }
  // The 32-bit counter lets the loop end when last is 0xFFFF.
  for (uint32_t p = first; p <= last; ++p) map_[p] = static_cast<uint8_t>(index);
}

void Bus::Record(std::vector<PortAccess>* log) {
  log_ = log;
  if (log_) {
    direct_.fill(nullptr);
  } else {
    direct_ = devices_;
  }
}

void Bus::Unmap(uint16_t first, uint16_t last) {
  for (uint32_t p = first; p <= last; ++p) map_[p] = 0;
}

uint8_t Bus::InRecorded(uint16_t port, Ticks now) {
  PortDevice* d = devices_[map_[port]];
  uint8_t v = d ? d->In(port) : 0xFF;
  // Logged after the read, which supplies the value.
  log_->push_back({now, port, v, false});
  return v;
}

void Bus::OutRecorded(uint16_t port, uint8_t value, Ticks now) {
  log_->push_back({now, port, value, true});
  if (PortDevice* d = devices_[map_[port]]) d->Out(port, value);
}

}  // namespace pc
