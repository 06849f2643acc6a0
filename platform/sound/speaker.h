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

namespace pc {

class Pit;
class Sound;
class SoundOutput;
class SystemPort;

class Speaker {
 public:
  // Takes the change listeners of the timer and of port 0x61.
  Speaker(Pit& pit, SystemPort& systemPort, Sound& sound);
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  // Passes every edge of the cone before t on to the sound output, from the
  // timer's and the port's state as they are (both unchanged since the last
  // catch-up).
  void CatchUp(Ticks t);
  bool coneDriven() const { return driven_; }

 private:
  Pit& pit_;
  SystemPort& systemPort_;
  SoundOutput& output_;
  Ticks caughtUp_ = 0;
  bool driven_ = false;
};

}  // namespace pc
