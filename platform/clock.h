// Virtual time of the emulated PC, counted in clocks of the 8253 timer's
// 1.193181 MHz input, and the fixed set of event slots that hand it out.
// One slot per source of timed events; the earliest pending slot fires first,
// slots due at the same time fire in slot order. Devices read the time and
// schedule their slots; only the machine moves the time (see machine.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/io_ports.h"  // kPitClockHz

namespace pc {

using Ticks = uint64_t;
// A time that never comes: an empty slot, or no edge or event to wait for.
// It is later than every real time, so the earliest of several times is
// their minimum whether or not some are kNever; never add to it.
constexpr Ticks kNever = ~Ticks{0};

constexpr Ticks TicksFromMicroseconds(uint64_t us) { return us * kPitClockHz / 1000000; }
constexpr Ticks TicksFromMilliseconds(uint64_t ms) { return ms * kPitClockHz / 1000; }
// Whole milliseconds elapsed at `t`, rounded down.
constexpr uint64_t MillisecondsFromTicks(Ticks t) { return t * 1000 / kPitClockHz; }

// Cost of one I/O port access on the ISA bus (about 1 us), so that every
// polling loop moves time on.
constexpr Ticks kPortAccessTicks = 1;

enum class EventSlot : uint8_t {
  kPitChannel0,  // the next rising edge of timer 0's output (IRQ 0)
  kKeyboard,     // the next byte from the keyboard to the controller
  kTypematic,    // the next typematic repeat of the key held down
  kRetrace,      // the next start of vertical retrace (frame hook)
  kHost,         // the host's next event, as the machine last asked for it
  kSound,        // the sound's next render, due when enough virtual time has passed
  kCount
};

class Machine;
class PortPaths;

class Clock {
 public:
  Ticks now() const { return now_; }

  // A slot's next time, kNever for none: the machine calls its device then.
  void Schedule(EventSlot slot, Ticks at) {
    if (slot == EventSlot::kPitChannel0) return ScheduleTimer(at);
    slots_[Index(slot)] = at;
    FindNext();
  }
  void Cancel(EventSlot slot) { Schedule(slot, kNever); }
  Ticks When(EventSlot slot) const { return slots_[Index(slot)]; }

  // The earliest scheduled time, kNever when nothing is: kept up to date by
  // Schedule, so that the machine's every step asks it for nothing.
  Ticks NextTime() const { return next_; }
  // The same, with the earliest slot (the first in slot order on a tie).
  Ticks NextTime(EventSlot* slot) const {
    if (slot) *slot = nextSlot_;
    return next_;
  }

 private:
  friend class Machine;
  friend class PortPaths;
  // Time only moves forward.
  void MoveTo(Ticks t) {
    if (t > now_) now_ = t;
  }
  // Moves on by `ticks`, with no event on the way (the caller knows).
  void Pass(Ticks ticks) { now_ += ticks; }

  static size_t Index(EventSlot s) { return static_cast<size_t>(s); }
  // The timer's edge is rescheduled 12175 times a second while a player
  // runs, the other slots seldom: the earliest of the others is kept, and
  // the timer's slot, the first in slot order, is compared with it alone.
  void ScheduleTimer(Ticks at) {
    slots_[0] = at;
    bool first = at <= nextOther_;
    next_ = first ? at : nextOther_;
    nextSlot_ = first ? EventSlot::kPitChannel0 : nextOtherSlot_;
    if (next_ == kNever) nextSlot_ = EventSlot::kCount;
  }
  // Every other slot compared with no branch to guess: which comes first
  // is the same nearly every time, but not always.
  void FindNext() {
    Ticks best = slots_[1];
    size_t slot = 1;
#pragma GCC unroll 8
    for (size_t i = 2; i < slots_.size(); ++i) {
      bool earlier = slots_[i] < best;
      best = earlier ? slots_[i] : best;
      slot = earlier ? i : slot;
    }
    nextOther_ = best;
    nextOtherSlot_ = static_cast<EventSlot>(slot);
    ScheduleTimer(slots_[0]);
  }
  Ticks now_ = 0;
  std::array<Ticks, static_cast<size_t>(EventSlot::kCount)> slots_{kNever, kNever, kNever, kNever, kNever, kNever};
  Ticks next_ = kNever;
  EventSlot nextSlot_ = EventSlot::kCount;
  Ticks nextOther_ = kNever;  // the earliest slot but the timer's
  EventSlot nextOtherSlot_ = EventSlot::kKeyboard;
};

}  // namespace pc
