#include "platform/pit.h"

#include "platform/pic.h"

namespace pc {

namespace {
bool Periodic(PitMode mode) { return mode == PitMode::kRateGenerator || mode == PitMode::kSquareWave; }
}  // namespace

Pit::Pit(Clock& clock, Pic& pic) : clock_(clock), pic_(pic) {
  // As the BIOS leaves them: timer 0 square wave at divisor 0 (18.2 Hz),
  // timer 1 the refresh rate generator, timer 2 a square wave with its gate
  // off (port 0x61 bit 0 clear).
  channels_[1].mode = PitMode::kRateGenerator;
  channels_[1].reload = channels_[1].countAtRun = kBiosRefreshCount;
  channels_[2].reload = channels_[2].countAtRun = kBiosBeepCount;
  channels_[2].gate = false;
  channels_[2].counting = false;
  Reschedule0(0);
}

uint8_t Pit::In(uint16_t port) {
  if (port == kPitControlPort) return 0xFF;
  int n = port - kPitChannel0Port;
  Channel& c = channels_[n];
  uint16_t value = c.latched ? c.latch : CountAt(n, clock_.now());
  uint8_t result;
  if (c.access == PitAccess::kLowByte) {
    result = static_cast<uint8_t>(value);
    c.latched = false;
  } else if (c.access == PitAccess::kHighByte) {
    result = static_cast<uint8_t>(value >> 8);
    c.latched = false;
  } else {
    result = c.readHigh ? static_cast<uint8_t>(value >> 8) : static_cast<uint8_t>(value);
    if (c.readHigh) c.latched = false;
    c.readHigh = !c.readHigh;
  }
  return result;
}

void Pit::Out(uint16_t port, uint8_t value) {
  if (TryOut(port, value)) return;
  Ticks now = clock_.now();
  if (port == kPitControlPort) {
    PitControl control = DecodePitControl(value);
    int n = control.channel;
    if (n == kPitReadBack) return;  // read-back command (8254): not used by the PC's software here
    Channel& c = channels_[n];
    if (control.access == PitAccess::kLatch) {  // counter latch
      if (!c.latched) {
        c.latch = CountAt(n, now);
        c.latched = true;
        c.readHigh = false;
      }
      return;
    }
    Notify(n, now);
    c.access = control.access;
    c.mode = control.mode;  // BCD counting is ignored: the PC's software counts in binary
    c.writeHigh = false;
    c.readHigh = false;
    c.latched = false;
    // A control word stops the counter until a count is written; the output
    // goes low in mode 0 and high in every other mode.
    c.counting = false;
    if (n == 0) Reschedule0(now);
    return;
  }
  int n = port - kPitChannel0Port;
  Channel& c = channels_[n];
  if (c.access == PitAccess::kLowByte) {
    LoadCount(n, value, now);
  } else if (c.access == PitAccess::kHighByte) {
    LoadCount(n, uint32_t{value} << 8, now);
  } else if (!c.writeHigh) {
    c.pendingLow = value;
    c.writeHigh = true;
  } else {
    c.writeHigh = false;
    LoadCount(n, c.pendingLow | (uint32_t{value} << 8), now);
  }
}

void Pit::LoadCount(int n, uint32_t count, Ticks now) {
  Notify(n, now);
  Start(channels_[n], count, now);
  if (n == 0) Reschedule0(now);
}

void Pit::SetGate(int n, bool high) {
  Channel& c = channels_[n];
  if (c.gate == high) return;
  Ticks now = clock_.now();
  Notify(n, now);
  if (c.counting) {
    if (c.mode == PitMode::kInterruptOnTerminalCount) {
      if (!high && c.countAtRun != 0) {
        // Counting pauses with what is left; 0 marks a terminal count already
        // reached, after which the output stays high.
        Ticks ran = now - c.runStart;
        c.countAtRun = ran >= c.countAtRun ? 0 : static_cast<uint32_t>(c.countAtRun - ran);
      }
      c.runStart = now;
    } else if (Periodic(c.mode) && high) {
      c.runStart = now;  // a rising gate restarts the period
      c.countAtRun = c.reload;
    }
  }
  c.gate = high;
  if (n == 0) Reschedule0(now);
}

bool Pit::WaveOutputAt(int n, Ticks t) const {
  const Channel& c = channels_[n];
  if (!c.counting || !c.gate) return true;
  Ticks phase = (t - c.runStart) % c.reload;
  if (c.mode == PitMode::kSquareWave) return phase < (c.reload + 1) / 2;
  if (c.mode == PitMode::kRateGenerator) return phase != c.reload - 1;
  // Modes 1, 4 and 5 (one-shots and strobes) are not used on this PC: hold high.
  return true;
}

Ticks Pit::NextRisingEdge(int n, Ticks after) const {
  const Channel& c = channels_[n];
  if (!c.counting || !c.gate) return kNever;
  if (c.mode == PitMode::kInterruptOnTerminalCount) {
    if (c.countAtRun == 0) return kNever;
    Ticks edge = c.runStart + c.countAtRun;
    return edge > after ? edge : kNever;
  }
  if (!Periodic(c.mode)) return kNever;
  if (after < c.runStart) return c.runStart + c.reload;
  Ticks periods = (after - c.runStart) / c.reload + 1;
  return c.runStart + periods * c.reload;
}

Ticks Pit::NextWaveChange(int n, Ticks after) const {
  const Channel& c = channels_[n];
  // A count of 1 holds the output in modes 2 and 3 (OutputAt agrees).
  if (!Periodic(c.mode) || c.reload < 2) return kNever;
  Ticks phase = (after - c.runStart) % c.reload;
  Ticks periodStart = after - phase;
  // High from the period's start; low from `fall` (mode 3: the second half;
  // mode 2: the one clock before reload).
  Ticks fall = c.mode == PitMode::kSquareWave ? (c.reload + 1) / 2 : c.reload - 1;
  return periodStart + (phase < fall ? fall : c.reload);
}

uint16_t Pit::CountAt(int n, Ticks t) const {
  const Channel& c = channels_[n];
  if (!c.counting) return static_cast<uint16_t>(c.reload);
  if (c.mode == PitMode::kInterruptOnTerminalCount) {
    Ticks ran = c.gate ? t - c.runStart : 0;
    return static_cast<uint16_t>((c.countAtRun - ran) & 0xFFFF);
  }
  Ticks phase = (t - c.runStart) % c.reload;
  if (c.mode == PitMode::kSquareWave) {
    // The counter steps by two and runs through the reload twice a period.
    Ticks half = (c.reload + 1) / 2;
    Ticks within = phase < half ? phase : phase - half;
    return static_cast<uint16_t>((c.reload - 2 * within) & 0xFFFE);
  }
  return static_cast<uint16_t>((c.reload - phase) & 0xFFFF);
}

void Pit::Reschedule0(Ticks now) {
  // Called on every change of timer 0's state.
  const Channel& c = channels_[0];
  channel0Periodic_ = Periodic(c.mode) && c.counting && c.gate;
  clock_.Schedule(EventSlot::kPitChannel0, NextRisingEdge(0, now));
}

}  // namespace pc
