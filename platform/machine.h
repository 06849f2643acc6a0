// The emulated PC as the hosts see it: one Machine holds memory, the heap,
// the port bus with its devices, the clock and the event slots, the BIOS
// and DOS state. The system's code reaches the machine bound by MachineScope
// through platform/pc.h; hosts build, drive and look at it from here.
//
// Time has one owner, the machine. Its clock is the only time there is, and
// only the machine moves it: by a port access's cost, AdvanceTo, HLT and
// the polling jump. Every device keeps to one contract with it:
// - A call to a device (a port access, a gate, a key from the host, the
//   device's own event) is at the clock's now. The device first brings its
//   state up to now (the speaker passes its edges before now on to the
//   sound), then acts; it never moves the clock.
// - A device that needs the machine at a later time schedules its event
//   slot in the clock; the machine moves the clock there and calls the
//   device with that time, which is then now.
// - A device's queries at a given time (the timer's output, the VGA's
//   status) change nothing.
// The machine alone decides that time may jump: a polling loop of the
// program's main line on the VGA's status register runs straight on to the
// VGA's next retrace edge instead of spinning (PortInThroughBus).
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "platform/bios.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/heap.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/pc.h"
#include "platform/pic.h"
#include "platform/pit.h"
#include "platform/sound/byte_dac.h"
#include "platform/sound/parallel_dac.h"
#include "platform/sound/sound.h"
#include "platform/sound/sound_blaster.h"
#include "platform/sound/speaker.h"
#include "platform/system_port.h"
#include "platform/vga.h"

namespace pc {

// How the machine reports. The program's own failures come back as the PC
// gave them: DOS calls return their error numbers (DosResult), the run
// time's I/O check turns a failed file call into its error stop. Only three
// things are thrown, each because nothing on the program's side could go on
// from where it happens, so no return value could carry it:
//  - ProgramExit: the program ends (EndProgram, the error stop). DOS's
//    terminate never returns to the caller, so it unwinds the program's
//    code to the host, which exits with `status`.
//  - MachineStop: the host stops the machine from inside one of its hooks,
//    which run deep in a platform call of the program's code.
//  - MachineFault: the emulated machine does what the PC would hang or
//    crash on; it cannot go on, and the program has no code that could
//    answer a return value.
// (A std::logic_error from building the machine, too many port devices, a
// filter stage of the wrong order or a DAC on another device's ports, is a
// fault of the caller's code, not a report: a host checks a DAC's ports with
// PortConflict before.)

// Thrown by EndProgram and the error stop; the host catches it and exits
// with `status`.
struct ProgramExit {
  int status;
};

// Thrown by a host to stop the machine from one of its events (introcap's
// --until, a fatal host error). `status` is the host's exit status.
struct MachineStop {
  int status;
  std::string reason;
};

// A fault of the emulated machine that a real PC would hang or crash on
// (HLT with interrupts disabled, a vector pointing at no routine).
struct MachineFault : std::exception {
  explicit MachineFault(std::string m) : message(std::move(m)) {}
  const char* what() const noexcept override { return message.c_str(); }
  std::string message;
};

struct MachineConfig {
  std::filesystem::path directory = ".";  // the program's current directory
  uint32_t heapBytes = 480 * 1024;         // free conventional memory for the heap
  bool vga = true;                         // false: no mode 0x13 (a text-only adapter)
  // The sound devices beside the speaker and the Sound Blaster (always at
  // 0x220): an 8-bit DAC at this port, a 10-bit DAC on the parallel port at
  // this base (data, status, control), each on ports no other device has
  // (PortConflict). 0: none.
  uint16_t dacPort = 0;
  uint16_t parallelDacBase = 0;
};

// A port range of one of the machine's own devices, the ones every machine
// has: what the machine maps at power-on, in that order.
struct OwnPorts {
  uint16_t first;
  uint16_t last;
  const char* device;  // "the interrupt controller", ...
};
std::span<const OwnPorts> OwnDevicePorts();
// Empty when the configured DACs share no port with the machine's own
// devices nor with each other; otherwise which ports they share with what,
// for a message ("the parallel-port DAC's ports 0x1E-0x20 include port 0x20
// of the interrupt controller (0x20-0x21)"). Such a DAC would take
// the port from that device, and the machine would no longer work: a
// Machine refuses the config (std::invalid_argument with this text).
std::string PortConflict(const MachineConfig& config);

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

class Machine {
 public:
  explicit Machine(const MachineConfig& config = {}, HostHooks* hooks = nullptr);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineConfig& config() const { return config_; }
  HostHooks& hooks() { return *hooks_; }

  Memory& memory() { return memory_; }
  Heap& heap() { return heap_; }
  Bus& bus() { return bus_; }
  Clock& clock() { return clock_; }
  Pit& pit() { return pit_; }
  Pic& pic() { return pic_; }
  SystemPort& systemPort() { return systemPort_; }
  Vga& vga() { return vga_; }
  Keyboard& keyboard() { return keyboard_; }
  // The sound of every sound device, mixed, for the host to render and take.
  Sound& sound() { return sound_; }
  Speaker& speaker() { return speaker_; }
  SoundBlaster& soundBlaster() { return soundBlaster_; }
  ByteDac& byteDac() { return byteDac_; }
  ParallelDac& parallelDac() { return parallelDac_; }
  Bios& bios() { return bios_; }
  Dos& dos() { return dos_; }

  // The run time's own state: the console's text attribute and a scan code
  // that ReadKey still owes after returning 0 for a key without character.
  struct RunTimeState {
    uint8_t textAttribute = 0x07;
    int pendingScanCode = -1;
    uint8_t errorStop = 0;  // the code of the run time's error stop, once made
  };
  RunTimeState& runTime() { return runTime_; }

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
  // True while the program waits in the BIOS for a key.
  bool waitingForKey() const { return waitingForKey_; }
  void SetWaitingForKey(bool waiting) { waitingForKey_ = waiting; }

  Ticks now() const { return clock_.now(); }

  // --- processor state used by pc.h
  bool interruptsEnabled() const { return interruptFlag_; }
  // STI serves what is pending at once (and may end the program); CLI not.
  void SetInterruptFlag(bool on);
  // The flag as it was, serving nothing: for unwinding.
  void RestoreInterruptFlag(bool on) noexcept { interruptFlag_ = on; }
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
  // `count` HLTs in a row, as that many calls of Halt make them, for a host
  // with nothing to do between them: a render between the player's ticks.
  void HaltTimes(uint64_t count);
  // Delivers interrupt `number` through the vector table (as INT n).
  void CallInterrupt(uint8_t number);

  // Interrupts served so far, for tests and the termination policy.
  uint64_t interruptsServed() const { return interruptsServed_; }
  // Timer interrupts (08h) served by a routine of the program rather than
  // the BIOS's: 0 when the program never ran its own timer.
  uint64_t programTimerInterrupts() const { return programTimerInterrupts_; }

  // --- routines at far addresses
  FarPtr RegisterRoutine(InterruptRoutine routine);
  FarPtr RegisterRoutineAt(FarPtr address, InterruptRoutine routine);
  InterruptRoutine RoutineAt(FarPtr address) const {
    // The address asked last (the timer's vector, mostly) is looked at first.
    if (address == lastAddress_ && lastFound_) return lastFound_;
    return FindRoutine(address);
  }

  // --- the host's request to end the run (window closed, SIGINT, SIGTERM).
  // At a key wait with the timer the BIOS's own, the program ends at once
  // with status 0; while held (HoldTermination) it waits for the release;
  // once the program has taken over the timer interrupt it is asked to end
  // as a key would: Esc is pressed and released until it does.
  void RequestTermination();
  bool terminationRequested() const { return terminationRequested_; }
  void SetTerminationHold(bool hold);
  // Checked by the platform at its safe points; may throw ProgramExit.
  void ServeTermination(bool atKeyWait);

  // Run time: writes to the console and to the host's standard error.
  void WriteStandardError(std::string_view text);

 private:
  friend class MachineScope;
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
    if (d == &pit_) return pit_.TryOut(port, value);
    return false;
  }
  // The rest of PortOut, out of the way of the direct writes: a write
  // through the bus, and a write whose access's cost reaches an event.
  [[gnu::noinline]] void PortOutThroughBus(uint16_t port, uint8_t value);
  [[gnu::noinline]] void AdvanceAfterWrite(Ticks target) {
    AdvanceThroughEvents(target);
    ServiceInterrupts();
  }
  void FireSlot(EventSlot slot);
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
  // The time a read of the VGA's status register that returned `status` at
  // `t` lets the clock jump to, kNever for none (see PortInThroughBus).
  Ticks StatusPollJump(uint8_t status, Ticks t);
  // Serves `irq`, which is deliverable now, and every one that comes after
  // it.
  void ServePending(int irq);
  // The same inline, for HLT's timer path. `hostAsked`: the host's next
  // event was asked for since the host's code last ran, so the first
  // delivery need not ask again.
  void ServeFrom(int irq, bool hostAsked);
  void Deliver(uint8_t vector, bool hostAsked = false);
  // Halt's body, inline in Halt and HaltTimes. `hostAsked`: the host's next
  // event was asked for since the host's code last ran.
  void HaltOnce(bool hostAsked);
  InterruptRoutine FindRoutine(FarPtr address) const;

  MachineConfig config_;
  uint64_t platformCalls_ = 0;
  // The main line's last read of the VGA's status: its platform call and value.
  uint64_t lastStatusCall_ = ~uint64_t{0};
  uint8_t lastStatus_ = 0;
  RunTimeState runTime_;
  bool waitingForKey_ = false;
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
  Vga vga_;
  Keyboard keyboard_;
  Heap heap_;
  Bios bios_;
  Dos dos_;

  bool interruptFlag_ = true;
  int routineDepth_ = 0;  // interrupt routines running, one inside another
  uint64_t interruptsServed_ = 0;
  bool terminationRequested_ = false;
  uint64_t programTimerInterrupts_ = 0;
  bool terminationHeld_ = false;
  Ticks terminationKeyTime_ = 0;
  Ticks terminationDeadline_ = 0;
  struct RoutineEntry {
    uint32_t linear;
    InterruptRoutine routine;
  };
  RoutineEntry routines_[64] = {};
  int routineCount_ = 0;
  // The address RoutineAt found a routine at last, and the routine; none
  // once a routine is registered.
  mutable FarPtr lastAddress_{};
  mutable InterruptRoutine lastFound_ = nullptr;
  uint16_t nextProgramRoutineOffset_ = 0;
};

// Binds a machine for the platform calls of pc.h on this thread.
class MachineScope {
 public:
  explicit MachineScope(Machine& machine);
  ~MachineScope();
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;

 private:
  Machine* previous_;
};

namespace detail {
// The machine MachineScope binds on this thread (constinit: read directly,
// with no initialisation check, on every platform call).
extern constinit thread_local Machine* boundMachine;
[[noreturn]] void NoMachineBound();
}  // namespace detail

// The bound machine; a MachineFault when none is bound.
inline Machine& CurrentMachine() {
  Machine* m = detail::boundMachine;
  if (!m) [[unlikely]] detail::NoMachineBound();
  return *m;
}

// pc.h's calls that a player makes on every sample, each a platform call:
// the mixer's memory, HLT, and the ports. The ports always inline: a
// routine's polling loop keeps the machine at hand between its reads, and
// no call saves the routine's registers.
inline uint8_t* MemoryBytes() {
  Machine& m = CurrentMachine();
  m.CountPlatformCall();
  return m.memory().Data();
}
inline void WaitForInterrupt() {
  Machine& m = CurrentMachine();
  m.CountPlatformCall();
  m.Halt();
}
[[gnu::always_inline]] inline uint8_t In8(uint16_t port) {
  Machine& m = CurrentMachine();
  m.CountPlatformCall();
  return m.PortIn(port);
}
[[gnu::always_inline]] inline void Out8(uint16_t port, uint8_t value) {
  Machine& m = CurrentMachine();
  m.CountPlatformCall();
  m.PortOut(port, value);
}

}  // namespace pc
