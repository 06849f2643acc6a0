// The I/O port bus: 65536 ports, each decoded to at most one device model.
// Unmapped reads float high (0xFF); unmapped writes go nowhere. Tests can
// record every access with its time.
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
  PortDevice* DeviceAt(uint16_t port) const;

  uint8_t In(uint16_t port, Ticks now);
  void Out(uint16_t port, uint8_t value, Ticks now);

  // Every access from now on is appended to `log`; nullptr stops recording.
  void Record(std::vector<PortAccess>* log) { log_ = log; }

 private:
  std::vector<PortDevice*> devices_;  // one entry per device, index 0 = none
  std::array<uint8_t, 65536> map_{};
  std::vector<PortAccess>* log_ = nullptr;
};

}  // namespace pc
