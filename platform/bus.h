// The I/O port bus: 65536 ports, each decoded to at most one device model.
// Unmapped reads float high (0xFF); unmapped writes go nowhere. Tests can
// record every access with its time.
//
// Time: an access is at `now`, the machine's clock; the devices read it from
// the clock themselves, the bus keeps it only for the record.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace pc {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
};

struct PortAccess {
  Ticks time;
  uint16_t port;
  uint8_t value;
  bool write;
  bool operator==(const PortAccess&) const = default;
};

class Bus {
 public:
  Bus();
  // Maps ports first..last to `device`, replacing what was there.
  void Map(uint16_t first, uint16_t last, PortDevice* device);
  void Unmap(uint16_t first, uint16_t last);
  PortDevice* DeviceAt(uint16_t port) const { return devices_[map_[port]]; }
  // The device a caller may reach directly, past In and Out: nullptr while
  // the bus records, which must see every access.
  PortDevice* DirectAt(uint16_t port) const { return direct_[map_[port]]; }

  uint8_t In(uint16_t port, Ticks now) {
    if (log_) [[unlikely]] return InRecorded(port, now);
    PortDevice* d = devices_[map_[port]];
    return d ? d->In(port) : 0xFF;
  }
  void Out(uint16_t port, uint8_t value, Ticks now) {
    if (log_) [[unlikely]] return OutRecorded(port, value, now);
    if (PortDevice* d = devices_[map_[port]]) d->Out(port, value);
  }

  // Every access from now on is appended to `log`; nullptr stops recording.
  void Record(std::vector<PortAccess>* log);
  bool recording() const { return log_ != nullptr; }

 private:
  // The accesses while recording, out of the way of the others.
  uint8_t InRecorded(uint16_t port, Ticks now);
  void OutRecorded(uint16_t port, uint8_t value, Ticks now);

  std::array<PortDevice*, 256> devices_{};  // one entry per device, index 0 = none
  std::array<PortDevice*, 256> direct_{};   // devices_, or none while recording
  size_t deviceCount_ = 1;
  std::array<uint8_t, 65536> map_{};
  std::vector<PortAccess>* log_ = nullptr;
};

}  // namespace pc
