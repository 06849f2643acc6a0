// The keyboard and its controller. The keyboard sends scan code set 1: a
// make code when a key goes down, the make code OR 0x80 when it comes up,
// E0 before the codes of the extended keys (cursor block and the like), and
// repeats the make code of the last key held down (typematic: 500 ms delay,
// 10.9 per second). Each byte reaches the controller about 1 ms after the
// previous one; the controller latches it in its data port 0x60, where it
// stays until the next byte arrives, and raises IRQ 1.
//
// Time: the host's presses and releases and the port accesses are at the
// clock's now. The next byte to the controller and the next repeat are the
// keyboard's two event slots; the machine calls OnByteDue and OnTypematic at
// their times.
#pragma once

#include <bitset>
#include <cstdint>
#include <deque>

#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/io_ports.h"

namespace pc {

class Pic;

// A key: its set-1 make code, with kExtendedKey for the E0-prefixed keys.
using KeyCode = uint16_t;
constexpr KeyCode kExtendedKey = 0xE000;

namespace keys {
constexpr KeyCode kEscape = 0x01, k1 = 0x02, k2 = 0x03, kBackspace = 0x0E, kTab = 0x0F, kEnter = 0x1C,
                  kLeftCtrl = 0x1D, kLeftShift = 0x2A, kRightShift = 0x36, kLeftAlt = 0x38, kSpace = 0x39,
                  kCapsLock = 0x3A, kF1 = 0x3B, kF10 = 0x44, kF11 = 0x57, kF12 = 0x58,
                  kLeft = kExtendedKey | 0x4B, kRight = kExtendedKey | 0x4D, kUp = kExtendedKey | 0x48,
                  kDown = kExtendedKey | 0x50;
}  // namespace keys

constexpr Ticks kKeyByteTicks = TicksFromMicroseconds(1000);
constexpr Ticks kTypematicDelayTicks = TicksFromMilliseconds(500);
constexpr Ticks kTypematicPeriodTicks = kPitClockHz * 10 / 109;  // 10.9 repeats per second

class Keyboard : public PortDevice {
 public:
  Keyboard(Clock& clock, Pic& pic) : clock_(clock), pic_(pic) {}

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

  // The host's keys. Pressing a key already down does nothing (the keyboard
  // makes its own repeats); releasing a key that is up does nothing.
  void Press(KeyCode key);
  void Release(KeyCode key);
  bool IsDown(KeyCode key) const { return down_[Index(key)]; }

  void OnByteDue(Ticks now);
  void OnTypematic(Ticks now);

  uint8_t dataPort() const { return data_; }

 private:
  static size_t Index(KeyCode key) { return (key & 0xFF) | ((key & kExtendedKey) ? 0x100 : 0); }
  void Send(KeyCode key, bool release);

  Clock& clock_;
  Pic& pic_;
  std::deque<uint8_t> pending_;
  uint8_t data_ = 0;
  bool outputFull_ = false;
  std::bitset<512> down_;
  KeyCode repeating_ = 0;
  Ticks lastByteTime_ = 0;
  bool haveSent_ = false;
};

}  // namespace pc
