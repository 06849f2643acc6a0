// The emulated PC as the hosts see it: one Machine holds memory, the heap,
// the port bus with its devices, the clock and the event slots, the BIOS
// and DOS state. The system's code reaches the machine bound by MachineScope
// through platform/pc.h, whose inline calls see only the machine's port
// paths (platform/port_paths.h); hosts build, drive and look at it from here.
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
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/heap.h"
#include "platform/keyboard.h"
#include "platform/memory_map.h"
#include "platform/port_paths.h"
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

// The machine: its port paths (platform/port_paths.h), which pc.h's inline
// calls reach, and the rest of the PC.
class Machine : public PortPaths {
 public:
  explicit Machine(const MachineConfig& config = {}, HostHooks* hooks = nullptr);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineConfig& config() const { return config_; }
  Heap& heap() { return heap_; }
  Vga& vga() { return vga_; }
  Keyboard& keyboard() { return keyboard_; }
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

  // True while the program waits in the BIOS for a key.
  bool waitingForKey() const { return waitingForKey_; }
  void SetWaitingForKey(bool waiting) { waitingForKey_ = waiting; }

  // --- processor state used by pc.h
  // STI serves what is pending at once (and may end the program); CLI not.
  void SetInterruptFlag(bool on);
  // The flag as it was, serving nothing: for unwinding.
  void RestoreInterruptFlag(bool on) noexcept { interruptFlag_ = on; }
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
  // Its out-of-line steps (machine.cpp) work on the whole machine.
  friend class PortPaths;
  void FireSlot(EventSlot slot);
  // The time a read of the VGA's status register that returned `status` at
  // `t` lets the clock jump to, kNever for none (see PortInThroughBus).
  Ticks StatusPollJump(uint8_t status, Ticks t);
  // ServePending's body, inline in it and in HLT's timer path. `hostAsked`: the host's next
  // event was asked for since the host's code last ran, so the first
  // delivery need not ask again.
  void ServeFrom(int irq, bool hostAsked);
  void Deliver(uint8_t vector, bool hostAsked = false);
  // Halt's body, inline in Halt and HaltTimes. `hostAsked`: the host's next
  // event was asked for since the host's code last ran.
  void HaltOnce(bool hostAsked);
  InterruptRoutine FindRoutine(FarPtr address) const;

  MachineConfig config_;
  // The main line's last read of the VGA's status: its platform call and value.
  uint64_t lastStatusCall_ = ~uint64_t{0};
  uint8_t lastStatus_ = 0;
  RunTimeState runTime_;
  bool waitingForKey_ = false;
  Vga vga_;
  Keyboard keyboard_;
  Heap heap_;
  Bios bios_;
  Dos dos_;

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
  PortPaths* previous_;
};

// The bound machine; a MachineFault when none is bound.
inline Machine& CurrentMachine() { return static_cast<Machine&>(detail::BoundPortPaths()); }

}  // namespace pc
