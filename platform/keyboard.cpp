/*
 * Key changes become scan code bytes in one queue, paced by two clock slots. Press, Release and
 * OnTypematic add bytes through Send; OnByteDue moves one at a time to the data port and raises
 * the interrupt.
 */
#include "platform/keyboard.h"

#include <algorithm>

#include "platform/pic.h"

namespace pc {

uint8_t Keyboard::In(uint16_t port) {
  if (port == kKeyboardDataPort) {
    // Only the full flag is cleared: reading again gives the same byte.
    outputFull_ = false;
    return data_;
  }
  return static_cast<uint8_t>(kKeyboardSystemFlagBit | kKeyboardNotInhibitedBit |
                              (outputFull_ ? kKeyboardOutputFullBit : 0x00));
}

void Keyboard::Out(uint16_t, uint8_t) {
  // Commands to the keyboard (LEDs, rates) and to the controller are taken
  // and ignored; the intro sends none.
}

void Keyboard::Send(KeyCode key, bool release) {
  if (key & kExtendedKey) pending_.push_back(0xE0);
  pending_.push_back(static_cast<uint8_t>((key & 0x7F) | (release ? 0x80 : 0x00)));
  // A slot already set serves an earlier byte, and OnByteDue reschedules itself for the rest.
  // Without haveSent_ the first byte could wait out a gap after time 0.
  if (clock_.When(EventSlot::kKeyboard) == kNever) {
    Ticks earliest = haveSent_ ? lastByteTime_ + kKeyByteTicks : 0;
    clock_.Schedule(EventSlot::kKeyboard, std::max(clock_.now(), earliest));
  }
}

void Keyboard::Press(KeyCode key) {
  size_t i = Index(key);
  if (down_[i]) return;
  down_[i] = true;
  Send(key, false);
  repeating_ = key;
  clock_.Schedule(EventSlot::kTypematic, clock_.now() + kTypematicDelayTicks);
}

void Keyboard::Release(KeyCode key) {
  size_t i = Index(key);
  if (!down_[i]) return;
  down_[i] = false;
  Send(key, true);
  // Releasing another key leaves the repeat running; releasing this one stops it, even with older
  // keys still down.
  if (repeating_ == key) {
    repeating_ = 0;
    clock_.Cancel(EventSlot::kTypematic);
  }
}

void Keyboard::OnByteDue(Ticks now) {
  if (pending_.empty()) {
    clock_.Cancel(EventSlot::kKeyboard);
    return;
  }
  // A byte not yet read is overwritten here.
  data_ = pending_.front();
  lastByteTime_ = now;
  haveSent_ = true;
  pending_.pop_front();
  outputFull_ = true;
  pic_.RaiseIrq(kKeyboardIrq);
  if (pending_.empty()) {
    clock_.Cancel(EventSlot::kKeyboard);
  } else {
    clock_.Schedule(EventSlot::kKeyboard, now + kKeyByteTicks);
  }
}

void Keyboard::OnTypematic(Ticks now) {
  if (repeating_ == 0) {
    clock_.Cancel(EventSlot::kTypematic);
    return;
  }
  Send(repeating_, false);
  clock_.Schedule(EventSlot::kTypematic, now + kTypematicPeriodTicks);
}

}  // namespace pc
