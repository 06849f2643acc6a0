#include "platform/vga.h"

namespace pc {

uint64_t DotsAt(Ticks t) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(t) * kDotClockHz / kPitClockHz);
}

Ticks TimeOfDot(uint64_t dots) {
  unsigned __int128 n = static_cast<unsigned __int128>(dots) * kPitClockHz;
  return static_cast<Ticks>((n + kDotClockHz - 1) / kDotClockHz);
}

namespace {

constexpr uint64_t kSyncStartDot = uint64_t{kSyncFirstLine} * kDotsPerLine;
constexpr uint64_t kSyncEndDot = kSyncStartDot + uint64_t{kSyncLines} * kDotsPerLine;

// The VGA BIOS's default 256-colour table: the 16 EGA colours, 16 greys, then
// nine runs of 24 hues (three saturations at each of three intensities), and
// 8 blacks.
std::array<uint8_t, 768> DefaultGraphicsPalette() {
  static const uint8_t kEga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                      {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                      {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static const uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  static const uint8_t kLevels[9][5] = {{0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                        {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                        {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  std::array<uint8_t, 768> p{};
  size_t n = 0;
  auto put = [&](uint8_t r, uint8_t g, uint8_t b) {
    p[n * 3] = r;
    p[n * 3 + 1] = g;
    p[n * 3 + 2] = b;
    ++n;
  };
  for (auto& c : kEga) put(c[0], c[1], c[2]);
  for (uint8_t g : kGreys) put(g, g, g);
  for (auto& L : kLevels) {
    for (int k = 0; k < 4; ++k) put(L[k], L[0], L[4]);      // blue to magenta
    for (int k = 0; k < 4; ++k) put(L[4], L[0], L[4 - k]);  // magenta to red
    for (int k = 0; k < 4; ++k) put(L[4], L[k], L[0]);      // red to yellow
    for (int k = 0; k < 4; ++k) put(L[4 - k], L[4], L[0]);  // yellow to green
    for (int k = 0; k < 4; ++k) put(L[0], L[4], L[k]);      // green to cyan
    for (int k = 0; k < 4; ++k) put(L[0], L[4 - k], L[4]);  // cyan to blue
  }
  return p;  // entries 248..255 stay black
}

// Text mode loads the 64 EGA-compatible entries: index bits are r g b R G B
// from bit 5 down, the low-case bits a third of full scale, upper-case two.
std::array<uint8_t, 768> DefaultTextPalette() {
  std::array<uint8_t, 768> p{};
  for (int i = 0; i < 64; ++i) {
    p[i * 3] = static_cast<uint8_t>(42 * ((i >> 2) & 1) + 21 * ((i >> 5) & 1));
    p[i * 3 + 1] = static_cast<uint8_t>(42 * ((i >> 1) & 1) + 21 * ((i >> 4) & 1));
    p[i * 3 + 2] = static_cast<uint8_t>(42 * (i & 1) + 21 * ((i >> 3) & 1));
  }
  return p;
}

}  // namespace

Vga::Vga(Clock& clock, Memory& memory, bool hasGraphics)
    : clock_(clock), memory_(memory), hasGraphics_(hasGraphics) {
  LoadDefaultPalette(kModeText);
  clock_.Schedule(EventSlot::kRetrace, NextRetraceStart(0));
}

uint8_t Vga::StatusAt(Ticks t) const {
  uint64_t pos = DotsAt(t) % kDotsPerFrame;
  uint8_t s = 0;
  if (pos >= kSyncStartDot && pos < kSyncEndDot) s |= kStatusVerticalRetrace;
  if (pos % kDotsPerLine >= kVisibleDots || pos / kDotsPerLine >= kVisibleLines) s |= kStatusDisplayDisabled;
  return s;
}

Ticks Vga::NextRetraceEdge(Ticks t) const {
  uint64_t dots = DotsAt(t);
  uint64_t frame = dots / kDotsPerFrame;
  uint64_t pos = dots % kDotsPerFrame;
  uint64_t next;
  if (pos < kSyncStartDot) {
    next = frame * kDotsPerFrame + kSyncStartDot;
  } else if (pos < kSyncEndDot) {
    next = frame * kDotsPerFrame + kSyncEndDot;
  } else {
    next = (frame + 1) * kDotsPerFrame + kSyncStartDot;
  }
  return TimeOfDot(next);
}

Ticks Vga::NextRetraceStart(Ticks after) const {
  uint64_t dots = DotsAt(after);
  uint64_t frame = dots / kDotsPerFrame;
  uint64_t start = frame * kDotsPerFrame + kSyncStartDot;
  Ticks t = TimeOfDot(start);
  if (t <= after) t = TimeOfDot(start + kDotsPerFrame);
  return t;
}

void Vga::OnRetraceStart(Ticks now) {
  ++frames_;
  clock_.Schedule(EventSlot::kRetrace, NextRetraceStart(now));
}

uint8_t Vga::In(uint16_t port) {
  switch (port) {
    case kInputStatusPort:
      return StatusAt(clock_.now());
    case kDacPixelMaskPort:
      return pixelMask_;
    case kDacWriteIndexPort:
      return writeIndex_;
    case kDacDataPort: {
      uint8_t v = dac_[readIndex_ * 3 + readComponent_];
      if (++readComponent_ == 3) {
        readComponent_ = 0;
        ++readIndex_;
      }
      return v;
    }
    default:
      return 0xFF;
  }
}

void Vga::Out(uint16_t port, uint8_t value) {
  switch (port) {
    case kDacWriteIndexPort:
      writeIndex_ = value;
      writeComponent_ = 0;
      break;
    case kDacReadIndexPort:
      readIndex_ = value;
      readComponent_ = 0;
      break;
    case kDacPixelMaskPort:
      pixelMask_ = value;
      break;
    case kDacDataPort:
      // The DAC keeps 6 bits per component and takes an entry once its blue
      // has arrived; the index then moves on.
      latched_[writeComponent_] = value & 0x3F;
      if (++writeComponent_ == 3) {
        writeComponent_ = 0;
        for (int c = 0; c < 3; ++c) dac_[writeIndex_ * 3 + c] = latched_[c];
        ++writeIndex_;
      }
      break;
    default:
      break;
  }
}

void Vga::LoadDefaultPalette(uint8_t mode) {
  dac_ = mode == kModeGraphics ? DefaultGraphicsPalette() : DefaultTextPalette();
}

void Vga::SetMode(uint8_t request) {
  uint8_t mode = request & ~kModeKeepMemoryBit;
  bool clear = (request & kModeKeepMemoryBit) == 0;
  if (mode == kModeGraphics) {
    if (!hasGraphics_) return;  // not on this adapter: the mode stays as it was
    if (clear) {
      for (uint32_t i = 0; i < kSegmentBytes; ++i) memory_.Write8(Linear(VideoMemory) + i, 0);
    }
  } else if (mode == kModeText) {
    if (clear) {
      for (uint32_t i = 0; i < kTextBufferBytes; i += 2) memory_.Write16(Linear(TextMemory) + i, 0x0720);
    }
  } else {
    return;  // the intro uses no other mode
  }
  mode_ = mode;
  LoadDefaultPalette(mode);
  writeIndex_ = writeComponent_ = readIndex_ = readComponent_ = 0;
}

}  // namespace pc
