// The 8253/8254 programmable interval timer: three 16-bit down counters fed
// by the 1193181 Hz clock. Channel 0 drives IRQ 0 on each rising edge of its
// output; channel 2's gate is port 0x61 bit 0 and its output drives the
// speaker. Control word at 0x43: bits 7-6 channel (11 = read-back, not
// modelled), 5-4 access (00 latch, 01 low, 10 high, 11 low then high),
// 3-1 mode, 0 BCD (ignored: the PC uses binary counts). A count of 0 is 65536.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/io_ports.h"
#include "platform/pic.h"

namespace pc {

// The counts the BIOS leaves in timer 1 (a refresh request every 18 clocks,
// about 15 us) and timer 2 (its beep, 896 Hz).
constexpr uint32_t kBiosRefreshCount = 18;
constexpr uint32_t kBiosBeepCount = 1331;

class Pit : public PortDevice {
 public:
  Pit(Clock& clock, Pic& pic);

  // Time: accesses and gates at the clock's now, the listener told first;
  // timer 0's next rising edge is its event slot, its output at a time a query.
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  // A count written in one byte to timer 1 or 2, with no call, for the
  // machine's direct writes (a speaker player writes timer 2's count for
  // every output sample): false, having changed nothing, for any other
  // write. Timer 0's counts reschedule its interrupt and go through Out.
  // `notify(channel, now)` is told first, in the listener's place: the
  // machine passes its speaker, the listener it set, so that the speaker's
  // catch-up is inline too.
  template <typename Notify>
  [[gnu::always_inline]] bool TryOut(uint16_t port, uint8_t value, Notify&& notify) {
    int n = port - kPitChannel0Port;
    if (n != 1 && n != 2) return false;
    Channel& c = channels_[n];
    uint32_t count;
    if (c.access == PitAccess::kLowByte) {
      count = value;
    } else if (c.access == PitAccess::kHighByte) {
      count = uint32_t{value} << 8;
    } else {
      return false;
    }
    Ticks now = clock_.now();
    notify(n, now);
    Start(c, count, now);
    return true;
  }
  bool TryOut(uint16_t port, uint8_t value) {
    return TryOut(port, value, [this](int n, Ticks t) { Notify(n, t); });
  }

  // Gate input of a channel (channel 2: port 0x61 bit 0), at the clock's now.
  void SetGate(int channel, bool high);
  // Output level of a channel at time t (t at or after the last change).
  // Mode 0 inline: the speaker asks on every output sample.
  bool OutputAt(int channel, Ticks t) const {
    const Channel& c = channels_[channel];
    if (c.mode != PitMode::kInterruptOnTerminalCount) return WaveOutputAt(channel, t);
    if (!c.counting) return false;
    if (c.countAtRun == 0) return true;
    if (!c.gate) return false;
    return t >= c.runStart + c.countAtRun;
  }
  // The first rising edge of the output strictly after `after`, kNever if none
  // follows without a new write.
  Ticks NextRisingEdge(int channel, Ticks after) const;
  // The first change of the output, rising or falling, strictly after
  // `after` (at or after the last change of the channel's state), kNever if
  // it holds until a new write. The output between two writes is fixed by
  // the state, so this walks every edge the speaker hears. Mode 0 inline.
  Ticks NextOutputChange(int channel, Ticks after) const {
    const Channel& c = channels_[channel];
    // Not counting or gated off, the output holds (low in mode 0, high else).
    if (!c.counting || !c.gate) return kNever;
    if (c.mode != PitMode::kInterruptOnTerminalCount) return NextWaveChange(channel, after);
    Ticks edge = OneShotEdge(channel);
    return edge > after ? edge : kNever;
  }
  // A one-shot count (mode 0) running with its gate open toward its
  // terminal count: the time the output rises there, low before and high
  // from then until a new write. kNever for any other state.
  Ticks OneShotEdge(int channel) const {
    const Channel& c = channels_[channel];
    bool running = c.mode == PitMode::kInterruptOnTerminalCount && c.counting && c.gate && c.countAtRun != 0;
    return running ? c.runStart + c.countAtRun : kNever;  // countAtRun 0: terminal count reached, high
  }

  // Timer 0's scheduled edge has come: raise IRQ 0 and schedule the next.
  void OnChannel0Edge(Ticks now) {
    pic_.RaiseIrq(kTimerIrq);
    // Edges of a running square or rate wave lie a whole period apart: from
    // the one due now, the next is one reload on (what NextRisingEdge finds,
    // without its division).
    if (channel0Periodic_ && now == clock_.When(EventSlot::kPitChannel0)) {
      clock_.Schedule(EventSlot::kPitChannel0, now + channels_[0].reload);
      return;
    }
    Reschedule0(now);
  }

  // Called before any change of a channel's state takes effect, with the
  // channel and the time, so that a listener (the speaker) can first catch up
  // to that time with the old state.
  void SetChangeListener(std::function<void(int, Ticks)> listener) { listener_ = std::move(listener); }

  struct Channel {
    PitMode mode = PitMode::kSquareWave;
    PitAccess access = PitAccess::kLowThenHigh;
    uint32_t reload = kPitFullCount;
    bool counting = true;   // a count is loaded and running (mode 0: armed)
    bool gate = true;
    Ticks runStart = 0;     // when counting (re)started from countAtRun
    uint32_t countAtRun = kPitFullCount;
    bool writeHigh = false;  // low/high flip-flop for writes
    uint8_t pendingLow = 0;
    bool latched = false;
    uint16_t latch = 0;
    bool readHigh = false;
  };
  const Channel& channel(int n) const { return channels_[n]; }

 private:
  // OutputAt and NextOutputChange in the periodic modes (and the others).
  bool WaveOutputAt(int n, Ticks t) const;
  Ticks NextWaveChange(int n, Ticks after) const;
  void LoadCount(int n, uint32_t count, Ticks now);
  // A new count starts counting at `now` (the listener told already).
  static void Start(Channel& c, uint32_t count, Ticks now) {
    if (count == 0) count = kPitFullCount;
    c.reload = count;
    c.countAtRun = count;
    c.runStart = now;
    c.counting = true;
  }
  uint16_t CountAt(int n, Ticks t) const;
  void Reschedule0(Ticks now);
  void Notify(int n, Ticks t) {
    if (listener_) listener_(n, t);
  }

  Clock& clock_;
  Pic& pic_;
  Channel channels_[kPitChannels];
  bool channel0Periodic_ = false;  // timer 0 counts in mode 2 or 3 with its gate open
  std::function<void(int, Ticks)> listener_;
};

}  // namespace pc
