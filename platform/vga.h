// The VGA as the intro uses it: the DAC (write index 0x3C8, read index
// 0x3C7, data 0x3C9, pixel mask 0x3C6), the input status register 0x3DA and
// the display timing. Both modes in use (text mode 3 and graphics mode 0x13)
// scan 449 lines of 800 dot clocks at 25.175 MHz: 70.086 frames per second,
// of which 400 lines are shown and lines 412 and 413 are the vertical sync
// pulse that bit 3 of the status register reports.
#pragma once

#include <array>
#include <cstdint>

#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/io_ports.h"
#include "platform/memory.h"

namespace pc {

constexpr uint32_t kDotClockHz = 25175000;
constexpr uint32_t kDotsPerLine = 800;
constexpr uint32_t kLinesPerFrame = 449;
constexpr uint32_t kDotsPerFrame = kDotsPerLine * kLinesPerFrame;
constexpr uint32_t kVisibleDots = 640;
constexpr uint32_t kVisibleLines = 400;
constexpr uint32_t kSyncFirstLine = 412;
constexpr uint32_t kSyncLines = 2;

// Dot clocks elapsed at time t, and the first time at which `dots` have.
uint64_t DotsAt(Ticks t);
Ticks TimeOfDot(uint64_t dots);

class Vga : public PortDevice {
 public:
  Vga(Clock& clock, Memory& memory, bool hasGraphics, const uint64_t* platformCalls);

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

  // BIOS mode set: clears the mode's memory (unless bit 7 of `mode` is set)
  // and loads the mode's default DAC. A mode the adapter lacks is ignored.
  void SetMode(uint8_t mode);
  uint8_t mode() const { return mode_; }
  bool hasGraphics() const { return hasGraphics_; }

  const std::array<uint8_t, 768>& dac() const { return dac_; }
  uint8_t StatusAt(Ticks t) const;
  Ticks NextStatusChange(Ticks t) const;  // the next time bit 3 changes
  Ticks NextRetraceStart(Ticks after) const;

  // A polling read of the status register that saw no change since the
  // previous platform call asks the machine to run time on to the next
  // change instead of spinning; returns that time once.
  bool TakePollJump(Ticks* to) {
    if (pollJump_ == kNever) return false;
    *to = pollJump_;
    pollJump_ = kNever;
    return true;
  }

  // The retrace slot has fired: count the frame and schedule the next one.
  void OnRetraceStart(Ticks now);
  uint64_t frames() const { return frames_; }

 private:
  void LoadDefaultPalette(uint8_t mode);

  Clock& clock_;
  Memory& memory_;
  bool hasGraphics_;
  const uint64_t* platformCalls_;
  uint8_t mode_ = kModeText;
  std::array<uint8_t, 768> dac_{};
  uint8_t writeIndex_ = 0, writeComponent_ = 0;
  uint8_t readIndex_ = 0, readComponent_ = 0;
  uint8_t pixelMask_ = 0xFF;
  uint8_t latched_[3] = {};
  uint64_t lastStatusCall_ = ~uint64_t{0};
  uint8_t lastStatus_ = 0;
  Ticks pollJump_ = kNever;
  uint64_t frames_ = 0;
};

}  // namespace pc
