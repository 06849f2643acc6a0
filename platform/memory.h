// 1 MiB of real-mode memory. Addresses wrap at 20 bits (the A20 line is off),
// so nothing the program does reads or writes outside this array.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/memory_map.h"

namespace pc {

// What lies where in it: platform/memory_map.h.

class Memory {
 public:
  // 1 MiB of zeros. The megabyte of a machine that is gone is used again,
  // cleared, so that a program making machine after machine (tests, fuzzing,
  // the tools' sessions) does not fault in fresh pages each time.
  Memory();
  ~Memory();
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;
  uint8_t Read8(uint32_t linear) const { return bytes_[linear & (kMemorySize - 1)]; }
  void Write8(uint32_t linear, uint8_t v) { bytes_[linear & (kMemorySize - 1)] = v; }
  uint16_t Read16(uint32_t linear) const {
    if constexpr (std::endian::native == std::endian::little) {
      // One load where the word does not wrap at the top of memory.
      if ((linear & (kMemorySize - 1)) != kMemorySize - 1) {
        uint16_t v;
        std::memcpy(&v, bytes_.get() + (linear & (kMemorySize - 1)), 2);
        return v;
      }
    }
    return static_cast<uint16_t>(Read8(linear) | (Read8(linear + 1) << 8));
  }
  void Write16(uint32_t linear, uint16_t v) {
    Write8(linear, static_cast<uint8_t>(v));
    Write8(linear + 1, static_cast<uint8_t>(v >> 8));
  }
  uint8_t Read8(FarPtr p) const { return Read8(Linear(p)); }
  void Write8(FarPtr p, uint8_t v) { Write8(Linear(p), v); }
  FarPtr ReadFar(uint32_t linear) const { return FarPtr{Read16(linear), Read16(linear + 2)}; }
  // Interrupt vector `number`: a far pointer at the bottom of memory, which
  // never wraps.
  FarPtr ReadVector(uint8_t number) const {
    uint32_t linear = kInterruptVectorTable + 4u * number;
    if constexpr (std::endian::native == std::endian::little) {
      static_assert(sizeof(FarPtr) == 4);
      FarPtr p;  // offset, then segment: the vector's own layout
      std::memcpy(&p, bytes_.get() + linear, sizeof p);
      return p;
    }
    return ReadFar(linear);
  }
  void WriteFar(uint32_t linear, FarPtr p) {
    Write16(linear, p.offset);
    Write16(linear + 2, p.segment);
  }
  // Direct view of `length` bytes from `linear`; the range must not cross the
  // top of memory (callers use it for fixed areas such as the frame buffer).
  const uint8_t* View(uint32_t linear) const { return bytes_.get() + (linear & (kMemorySize - 1)); }
  uint8_t* Data() { return bytes_.get(); }

 private:
  struct Free {
    void operator()(uint8_t* p) const;
  };
  using Bytes = std::unique_ptr<uint8_t[], Free>;
  // Megabytes of machines gone, kept for the next.
  static std::vector<Bytes>& Spares();
  Bytes bytes_;
};

}  // namespace pc
