// The Sound Blaster 2.0's DSP at base 0x220, as far as direct-mode output
// needs it. Reset: 1 to 0x226, held at least 3 us, then 0; a short while
// later the DSP offers 0xAA at the read-data port 0x22A, bit 7 of the
// read-status port 0x22E set while a byte waits. Commands and their data go
// to 0x22C, whose bit 7 on reading is set while the DSP is still taking the
// last byte. 0x10 takes one data byte and puts it on the 8-bit DAC
// (unsigned, 128 = silence); 0xD1 and 0xD3 turn the speaker output on and
// off (off: the DAC's output is muted); 0xD8 answers the speaker status;
// 0xE1 answers the DSP version, 2.01. No DMA, no FM synthesis.
//
// Time: accesses at the clock's now. The DSP keeps the times its reset, its
// answer and its busy bit end and compares them with now on each access, so
// it needs no event slot; a new DAC value is the output's step at now.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/io_ports.h"
#include "platform/sound/sound.h"

namespace pc {

// The reset line must be held this long for the DSP to see it (3 us).
constexpr Ticks kDspResetPulseTicks = 4;
// From the end of a reset to 0xAA at the read-data port (about 50 us).
constexpr Ticks kDspResetAnswerTicks = 60;
// A written byte keeps 0x22C's busy bit set this long (about 2.5 us).
constexpr Ticks kDspBusyTicks = 3;

class SoundBlaster final : public PortDevice {
 public:
  SoundBlaster(Clock& clock, Sound& sound);
  // Through the bus, at the clock's now.
  uint8_t In(uint16_t port) override { return InAt(port, clock_.now()); }
  void Out(uint16_t port, uint8_t value) override {
    if (!TryOut(port, value, clock_.now())) OutOther(port, value);
  }
  // Inline, for the machine's direct calls, at `now`, the clock's, which
  // they have at hand: a player polls the busy bit and writes a command and
  // its byte on every output sample.
  uint8_t InAt(uint16_t port, Ticks now) {
    if (port == kDspWritePort) return now < idleFrom_ ? 0xFF : 0x7F;
    return InOther(port, now);
  }
  // Direct output, a command and its byte for every sample, with no call:
  // false, having changed nothing, for any other write.
  bool TryOut(uint16_t port, uint8_t value, Ticks now) {
    if (port != kDspWritePort) return false;
    bool taking = now >= takesFrom_;
    if (taking && dataBytesLeft_ == 1 && command_ == kDspDirectOutput && output_.HasRoom()) {
      Busy(now);
      dataBytesLeft_ = 0;
      dac_ = value;
      output_.SetLevelInRoom(now, Level());
      return true;
    }
    if (taking && dataBytesLeft_ == 0 && value == kDspDirectOutput) {
      Busy(now);
      command_ = value;
      dataBytesLeft_ = 1;
      return true;
    }
    return false;
  }

  bool speakerOn() const { return speakerOn_; }
  uint8_t dacValue() const { return dac_; }

 private:
  uint8_t InOther(uint16_t port, Ticks now);
  void Reset(Ticks now);
  void WriteReset(uint8_t value, Ticks now);
  void Write(uint8_t value, Ticks now);
  void Answer(uint8_t value);
  bool DataWaiting(Ticks now) const { return answerCount_ > 0 && now >= readyAt_; }
  [[gnu::noinline]] void OutOther(uint16_t port, uint8_t value);
  double Level() const { return speakerOn_ ? DacLevel<8>(dac_) : 0.0; }
  void UpdateLevel(Ticks now) { output_.SetLevel(now, Level()); }
  // After a change of the reset line, readyAt_ or busyUntil_.
  void Retime() {
    takesFrom_ = resetHeld_ ? kNever : readyAt_;
    idleFrom_ = std::max(takesFrom_, busyUntil_);
  }
  // A byte taken at `now`, when the DSP takes bytes (now >= takesFrom_).
  void Busy(Ticks now) {
    busyUntil_ = now + kDspBusyTicks;
    idleFrom_ = busyUntil_;
  }

  Clock& clock_;
  SoundOutput& output_;
  bool resetHeld_ = false;
  Ticks resetRaisedAt_ = 0;
  Ticks readyAt_ = 0;  // the DSP takes and answers bytes from then on
  Ticks busyUntil_ = 0;
  // What the reads and writes of every sample ask, kept by Retime: from
  // when the DSP takes bytes (kNever while the reset line is held), and
  // from when its busy bit is clear.
  Ticks takesFrom_ = 0;
  Ticks idleFrom_ = 0;
  uint8_t command_ = 0;  // the command whose data bytes are awaited
  int dataBytesLeft_ = 0;
  uint8_t answers_[4] = {};  // bytes for the read-data port, first at [0]
  int answerCount_ = 0;
  uint8_t lastRead_ = kDspResetAnswer;
  bool speakerOn_ = false;
  uint8_t dac_ = 0x80;
};

}  // namespace pc
