// The VGA as the intro uses it: the DAC (write index 0x3C8, read index
// 0x3C7, data 0x3C9, pixel mask 0x3C6), the input status register 0x3DA and
// the display timing. Both modes in use (text mode 3 and graphics mode 0x13)
// scan 449 lines of 800 dot clocks at 25.175 MHz: 70.086 frames per second,
// of which 400 lines are shown and lines 412 and 413 are the vertical sync
// pulse that bit 3 of the status register reports.
//
// Time: the VGA reads the machine's clock and never moves it. A port access
// is at the clock's now; the status register is a pure function of time
// (StatusAt), and NextRetraceEdge says when its retrace bit next changes,
// which the machine uses to run a polling loop straight on to that time.
// The retrace slot is the VGA's own: it fires at every start of retrace.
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
  Vga(Clock& clock, Memory& memory, bool hasGraphics);

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

  // BIOS mode set: clears the mode's memory (unless bit 7 of `mode` is set)
  // and loads the mode's default DAC. A mode the adapter lacks is ignored.
  void SetMode(uint8_t mode);
  uint8_t mode() const { return mode_; }
  bool hasGraphics() const { return hasGraphics_; }

  const std::array<uint8_t, 768>& dac() const { return dac_; }
  // The input status register at time t: what a read at t returns. Any t,
  // before or after now; nothing changes.
  uint8_t StatusAt(Ticks t) const;
  // The first time after t at which vertical retrace starts or ends (bit 3
  // of the status changes). Bit 0's changes, at every line, are not edges.
  Ticks NextRetraceEdge(Ticks t) const;
  // The first start of vertical retrace after `after`.
  Ticks NextRetraceStart(Ticks after) const;

  // The retrace slot has fired: count the frame and schedule the next one.
  void OnRetraceStart(Ticks now);
  uint64_t frames() const { return frames_; }

 private:
  void LoadDefaultPalette(uint8_t mode);

  Clock& clock_;
  Memory& memory_;
  bool hasGraphics_;
  uint8_t mode_ = kModeText;
  std::array<uint8_t, 768> dac_{};
  uint8_t writeIndex_ = 0, writeComponent_ = 0;
  uint8_t readIndex_ = 0, readComponent_ = 0;
  uint8_t pixelMask_ = 0xFF;
  uint8_t latched_[3] = {};
  uint64_t frames_ = 0;
};

}  // namespace pc
