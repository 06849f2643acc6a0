// The part of the machine that pc.h's inline calls reach, and their bodies:
// memory, the clock, the port bus with the devices a port access reaches
// directly (and the speaker, whose sound comes before theirs in the mix),
// the processor's interrupt state and the host's hooks. The program's code
// gets it through pc.h and names none of it; the machine (platform/machine.h)
// is a PortPaths with the rest of the PC, and its out-of-line steps live in
// machine.cpp.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/io_ports.h"
#include "platform/memory.h"
#include "platform/pic.h"
#include "platform/pit.h"
#include "platform/sound/byte_dac.h"
#include "platform/sound/parallel_dac.h"
#include "platform/sound/sound.h"
#include "platform/sound/sound_blaster.h"
#include "platform/sound/speaker.h"
#include "platform/system_port.h"

namespace pc {

// An interrupt routine of the program (pc.h's RegisterRoutine), which the
// machine calls through a vector.
using InterruptRoutine = void (*)();

// What a host is told about, and may do, while the machine runs. Every call
// comes from inside a platform call of the system's code, on the machine's
// thread; a hook may inject keys, look at the machine, or throw MachineStop.
class HostHooks {
 public:
  virtual ~HostHooks() = default;
  // Virtual time of the host's next event, kNever for none. Asked before
  // every step of time, except inside the program's interrupt routines,
  // where it is asked when a routine starts and after every hook call: so
  // the answer may change in the host's own code (its hooks, or between the
  // program's platform calls), not behind the machine's back.
  virtual Ticks NextEventTime() { return kNever; }
  // Runs the host's events due at `now`, then NextEventTime is asked again.
  virtual void OnEvent(Ticks /*now*/) {}
  // The start of each vertical retrace: a frame has been scanned out.
  virtual void OnFrame(Ticks /*now*/) {}
  // Every byte the program wrote to standard error through the run time.
  virtual void OnStandardError(std::string_view text);
};

class PortPaths {
 public:
  // A parallel-port DAC at `parallelDacBase` (0: none, then unmapped).
  PortPaths(HostHooks* hooks, uint16_t parallelDacBase);
  PortPaths(const PortPaths&) = delete;
  PortPaths& operator=(const PortPaths&) = delete;

  HostHooks& hooks() { return *hooks_; }
  Memory& memory() { return memory_; }
  Bus& bus() { return bus_; }
  Clock& clock() { return clock_; }
  Pit& pit() { return pit_; }
  Pic& pic() { return pic_; }
  SystemPort& systemPort() { return systemPort_; }
  // The sound of every sound device, mixed, for the host to render and take.
  Sound& sound() { return sound_; }
  Speaker& speaker() { return speaker_; }
  SoundBlaster& soundBlaster() { return soundBlaster_; }
  ByteDac& byteDac() { return byteDac_; }
  ParallelDac& parallelDac() { return parallelDac_; }

  Ticks now() const { return clock_.now(); }

  // Counts the platform calls of the system's code (each pc.h call is one):
  // a read of the VGA's status that comes right after another, with no
  // platform call between, is a polling loop's.
  void CountPlatformCall() { ++platformCalls_; }
  // A port access at the current time: the bus, the access's cost, and the
  // interrupts that come due meanwhile. Always inline, with the direct
  // writes, into pc.h's In8 and Out8 and so into the program's own code: the
  // mixer's interrupt makes up to seven of them 12175 times a second.
  [[gnu::always_inline]] uint8_t PortIn(uint16_t port) {
    // The Sound Blaster's busy bit, which a player's interrupt routine
    // polls before every byte, directly and with no call (a routine's reads
    // never jump); any other read through the bus.
    if (port == kDspWritePort && routineDepth_ > 0 && bus_.DirectAt(port) == &soundBlaster_) {
      uint8_t v = soundBlaster_.InAt(port, now());
      Ticks target = now() + kPortAccessTicks;
      if (IsPlainStep(target)) [[likely]] {
        clock_.Pass(kPortAccessTicks);
        return v;
      }
      return AdvanceAfterRead(target, v);
    }
    return PortInThroughBus(port);
  }
  [[gnu::always_inline]] void PortOut(uint16_t port, uint8_t value) {
    if (!WriteDirect(port, value)) [[unlikely]] return PortOutThroughBus(port, value);
    // The access's cost. Outside a routine the host is asked for its next
    // event first, which AdvanceThroughEvents does.
    Ticks target = now() + kPortAccessTicks;
    if (routineDepth_ == 0 || target >= clock_.NextTime()) [[unlikely]] return AdvanceAfterWrite(target);
    clock_.Pass(kPortAccessTicks);
    ServiceInterrupts();  // an end of interrupt or a new mask may let one through
  }

  // --- processor state used by pc.h
  bool interruptsEnabled() const { return interruptFlag_; }
  // Runs time forward to `target`: every event due on the way fires in order
  // and every interrupt it raises is served as the flag and mask allow.
  void AdvanceTo(Ticks target) {
    if (IsPlainStep(target)) [[likely]] {
      clock_.MoveTo(target);
      return;
    }
    AdvanceThroughEvents(target);
  }
  // Serves the interrupts that are pending and deliverable now.
  void ServiceInterrupts() {
    if (!interruptFlag_) return;
    int irq = pic_.Pending();
    if (irq >= 0) ServePending(irq);
  }
  // HLT: runs time to the next event that gets an interrupt served.
  void Halt();

 protected:
  // The writes a player makes on every output sample go to their devices
  // directly, inline, instead of through the bus's virtual call. The bus
  // still decides which device a port is, and a recording bus sees every
  // access. False, having written nothing, for any other write and while
  // the bus records. Asked in the order that costs the players least: the
  // parallel-port DAC, with four writes a sample, before the 8-bit DAC with
  // one; the timer last, whose one-byte count calls the speaker's listener.
  [[gnu::always_inline]] bool WriteDirect(uint16_t port, uint8_t value) {
    PortDevice* d = bus_.DirectAt(port);
    if (d == &soundBlaster_) return soundBlaster_.TryOut(port, value, now());
    if (d == &pic_) return pic_.TryOut(port, value);
    if (d == &parallelDac_) return parallelDac_.TryOut(port, value);
    if (d == &byteDac_) return byteDac_.TryOut(port, value);
    // The timer's listener is the speaker's (its constructor sets it): told
    // directly, its catch-up inline.
    if (d == &pit_) return pit_.TryOut(port, value, [this](int n, Ticks t) { speaker_.OnTimerChange(n, t); });
    return false;
  }
  // The rest of PortOut, out of the way of the direct writes: a write
  // through the bus, and a write whose access's cost reaches an event.
  [[gnu::noinline]] void PortOutThroughBus(uint16_t port, uint8_t value);
  [[gnu::noinline]] void AdvanceAfterWrite(Ticks target) {
    AdvanceThroughEvents(target);
    ServiceInterrupts();
  }
  // Most steps (a port access's cost) reach no event, the machine's or the
  // host's: time just moves. The host's next event is asked for afresh
  // unless an interrupt routine runs: a routine is the program's own code,
  // and the host's answer changes only in the host's code, which runs
  // inside a routine only through the hooks, after each of which the
  // machine asks again (RefreshHostEvent).
  bool IsPlainStep(Ticks target) {
    if (routineDepth_ == 0) [[unlikely]] RefreshHostEvent();
    return target < clock_.NextTime();
  }
  void RefreshHostEvent() {
    Ticks next = hooks_->NextEventTime();
    if (next != clock_.When(EventSlot::kHost)) clock_.Schedule(EventSlot::kHost, next);
  }
  // A read whose access's cost reaches an event: the events, then `v`.
  [[gnu::noinline]] uint8_t AdvanceAfterRead(Ticks target, uint8_t v) {
    AdvanceThroughEvents(target);
    return v;
  }
  [[gnu::noinline]] void AdvanceThroughEvents(Ticks target);
  // A read of any other port: through the bus, with the polling jump.
  [[gnu::noinline]] uint8_t PortInThroughBus(uint16_t port);
  // Serves `irq`, which is deliverable now, and every one that comes after
  // it.
  void ServePending(int irq);

  uint64_t platformCalls_ = 0;
  HostHooks defaultHooks_;
  HostHooks* hooks_;
  Memory memory_;
  Clock clock_;
  Bus bus_;
  Pic pic_;
  Pit pit_;
  SystemPort systemPort_;
  Sound sound_;
  Speaker speaker_;
  SoundBlaster soundBlaster_;
  ByteDac byteDac_;
  ParallelDac parallelDac_;
  bool interruptFlag_ = true;
  int routineDepth_ = 0;  // interrupt routines running, one inside another
};

namespace detail {
// The machine MachineScope binds on this thread (constinit: read directly,
// with no initialisation check, on every platform call).
extern constinit thread_local PortPaths* boundMachine;
[[noreturn]] void NoMachineBound();
// The bound machine's port paths; a MachineFault when none is bound.
inline PortPaths& BoundPortPaths() {
  PortPaths* m = boundMachine;
  if (!m) [[unlikely]] NoMachineBound();
  return *m;
}
}  // namespace detail

// pc.h's calls that a player makes on every sample, each a platform call:
// the mixer's memory, HLT, and the ports. The ports always inline: a
// routine's polling loop keeps the machine at hand between its reads, and
// no call saves the routine's registers.
inline uint8_t* MemoryBytes() {
  PortPaths& m = detail::BoundPortPaths();
  m.CountPlatformCall();
  return m.memory().Data();
}
inline void WaitForInterrupt() {
  PortPaths& m = detail::BoundPortPaths();
  m.CountPlatformCall();
  m.Halt();
}
[[gnu::always_inline]] inline uint8_t In8(uint16_t port) {
  PortPaths& m = detail::BoundPortPaths();
  m.CountPlatformCall();
  return m.PortIn(port);
}
[[gnu::always_inline]] inline void Out8(uint16_t port, uint8_t value) {
  PortPaths& m = detail::BoundPortPaths();
  m.CountPlatformCall();
  m.PortOut(port, value);
}

}  // namespace pc
