// The PC speaker. Its cone is driven while timer 2's output AND port 0x61
// bit 1 are both 1, and rests otherwise: level 1 and 0. Every edge lands at
// its exact timer-clock time, so what the player makes of it (a pulse per
// output sample whose width carries the sample, on a carrier near 12 kHz)
// reaches the ear as the real speaker shapes it, carrier included.
//
// Time: the speaker has no event of its own. It catches up lazily: to the
// clock's now before the timer or port 0x61 changes (their listeners), and
// to the sound's render time, never past now, before the sound renders.
#pragma once

#include "platform/clock.h"
#include "platform/io_ports.h"
#include "platform/pit.h"
#include "platform/sound/sound.h"
#include "platform/system_port.h"

namespace pc {

class Speaker {
 public:
  // Takes the change listeners of the timer and of port 0x61.
  Speaker(Pit& pit, SystemPort& systemPort, Sound& sound);
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  // Passes every edge of the cone before t on to the sound output, from the
  // timer's and the port's state as they are (both unchanged since the last
  // catch-up). Inline and with no call for the state a player leaves them
  // in, which the timer's listener meets on every output sample: the
  // speaker's data on and a one-shot count running, with one edge at most
  // (two steps, for which the output's queue has room nearly always).
  void CatchUp(Ticks t) {
    if (t <= caughtUp_) return;
    Ticks from = caughtUp_;
    caughtUp_ = t;
    Ticks edge = pit_.OneShotEdge(kChannel);
    bool oneShot = (systemPort_.value() & kSpeakerDataBit) && edge != kNever;
    if (!oneShot || !output_.HasRoom(2)) [[unlikely]] return CatchUpOther(from, t);
    bool high = from >= edge;
    if (high != driven_) output_.SetLevelInRoom(from, high ? 1 : 0);
    if (!high && edge < t) {
      output_.SetLevelInRoom(edge, 1);
      high = true;
    }
    driven_ = high;
  }
  // The timer's change listener: timer `channel` is about to change at t.
  void OnTimerChange(int channel, Ticks t) {
    if (channel == kChannel) CatchUp(t);
  }
  bool coneDriven() const { return driven_; }

 private:
  static constexpr int kChannel = 2;  // the timer that drives the cone
  // CatchUp from `from` for every other state (the cone at rest, or a walk
  // over the timer's output, which a one-shot count takes too) and when the
  // queue must grow first.
  [[gnu::noinline]] void CatchUpOther(Ticks from, Ticks t);

  Pit& pit_;
  SystemPort& systemPort_;
  SoundOutput& output_;
  Ticks caughtUp_ = 0;
  bool driven_ = false;
};

}  // namespace pc
