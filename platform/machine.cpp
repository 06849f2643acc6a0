#include "platform/machine.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace pc {

namespace detail {
constinit thread_local PortPaths* boundMachine = nullptr;
void NoMachineBound() { throw MachineFault("no machine is bound"); }
}  // namespace detail

using detail::boundMachine;

namespace {

// A request to end the run that the program does not honour in this time
// (it was asked as a key would ask) ends the machine by force.
constexpr Ticks kTerminationGraceTicks = 5 * Ticks{kPitClockHz};
constexpr Ticks kTerminationKeyTicks = TicksFromMilliseconds(100);

// The faults of a delivery, out of its way.
[[noreturn, gnu::noinline, gnu::cold]] void ThrowNoRoutine(uint8_t vector, FarPtr address) {
  char text[96];
  std::snprintf(text, sizeof text, "interrupt %02Xh points at %04X:%04X, where no routine is", vector, address.segment,
                address.offset);
  throw MachineFault(text);
}

[[noreturn, gnu::noinline, gnu::cold]] void ThrowInterruptStorm() {
  throw MachineFault("interrupts come faster than their routine ends: the program cannot run on");
}

// A HLT that no interrupt ends: on a real PC the processor would wait there
// for ever. Any HLT of a PC whose timer and interrupt controller still work
// ends within the BIOS timer's 55 ms; one that waits this long waits on a
// timer stopped or an interrupt never acknowledged (a port write that reached
// the wrong device), and the machine stops instead of running on, with the
// sound it makes meanwhile piling up for a host that takes it only when the
// program's code goes on.
constexpr Ticks kHaltLimitTicks = 10 * Ticks{kPitClockHz};

[[noreturn, gnu::noinline, gnu::cold]] void ThrowHaltForEver() {
  throw MachineFault(
      "HLT waited 10 s and no interrupt came (the timer or the interrupt controller no longer interrupts): the "
      "processor would wait for ever");
}

std::string PortText(uint32_t first, uint32_t last) {
  char text[32];
  if (first == last) {
    std::snprintf(text, sizeof text, "0x%X", first);
  } else {
    std::snprintf(text, sizeof text, "0x%X-0x%X", first, last);
  }
  return text;
}

// The machine's own devices with their ports, in the order they are mapped:
// the one list, which the machine maps and PortConflict checks against.
struct OwnDevice {
  OwnPorts ports;
  PortDevice& (*of)(Machine&);
};
constexpr OwnDevice kOwnDevices[] = {
    {{kPicCommandPort, kPicMaskPort, "the interrupt controller"}, [](Machine& m) -> PortDevice& { return m.pic(); }},
    {{kPitChannel0Port, kPitControlPort, "the timer"}, [](Machine& m) -> PortDevice& { return m.pit(); }},
    {{kKeyboardDataPort, kKeyboardDataPort, "the keyboard controller"},
     [](Machine& m) -> PortDevice& { return m.keyboard(); }},
    {{kKeyboardStatusPort, kKeyboardStatusPort, "the keyboard controller"},
     [](Machine& m) -> PortDevice& { return m.keyboard(); }},
    {{kSystemControlPort, kSystemControlPort, "the system control port"},
     [](Machine& m) -> PortDevice& { return m.systemPort(); }},
    {{kDacPixelMaskPort, kDacDataPort, "the VGA's DAC"}, [](Machine& m) -> PortDevice& { return m.vga(); }},
    {{kInputStatusPort, kInputStatusPort, "the VGA's status register"},
     [](Machine& m) -> PortDevice& { return m.vga(); }},
    {{kSoundBlasterBase, kSoundBlasterLast, "the Sound Blaster"},
     [](Machine& m) -> PortDevice& { return m.soundBlaster(); }},
};
constexpr auto kOwnPorts = [] {
  std::array<OwnPorts, std::size(kOwnDevices)> ports{};
  for (size_t i = 0; i < ports.size(); ++i) ports[i] = kOwnDevices[i].ports;
  return ports;
}();

// The sound devices a configuration fits, each on ports of its own from the
// first one it names (0: not fitted): the one list, which the machine maps,
// after its own devices and in this order, and PortConflict checks.
struct FittedDevice {
  uint16_t MachineConfig::*first;
  uint16_t lastOffset;  // its last port, from its first
  const char* device;
  PortDevice& (*of)(Machine&);
};
constexpr FittedDevice kFittedDevices[] = {
    {&MachineConfig::dacPort, 0, "the 8-bit DAC", [](Machine& m) -> PortDevice& { return m.byteDac(); }},
    {&MachineConfig::parallelDacBase, kParallelControlOffset, "the parallel-port DAC",
     [](Machine& m) -> PortDevice& { return m.parallelDac(); }},
};

// "the parallel-port DAC's ports 0x1E-0x20 include port 0x20 of the
// interrupt controller (0x20-0x21)", or empty when first..last is free.
std::string SharedWith(uint32_t first, uint32_t last, const std::string& what) {
  for (const OwnPorts& own : kOwnPorts) {
    uint32_t from = std::max<uint32_t>(first, own.first);
    uint32_t to = std::min<uint32_t>(last, own.last);
    if (from > to) continue;
    return what + (first == last ? " is" : " include") + (from == to ? " port " : " ports ") + PortText(from, to) +
           " of " + own.device + " (" + PortText(own.first, own.last) + ")";
  }
  return {};
}
}  // namespace

std::span<const OwnPorts> OwnDevicePorts() { return kOwnPorts; }

std::string PortConflict(const MachineConfig& config) {
  struct Fitted {
    uint32_t first, last;
    std::string text;  // "the 8-bit DAC's port 0x378"
  };
  std::vector<Fitted> fitted;
  for (const FittedDevice& d : kFittedDevices) {
    uint32_t first = config.*d.first;
    if (!first) continue;
    uint32_t last = first + d.lastOffset;
    std::string text = std::string(d.device) + (first == last ? "'s port " : "'s ports ") + PortText(first, last);
    if (last > 0xFFFF) return text + " go past the last port, 0xFFFF";
    std::string shared = SharedWith(first, last, text);
    if (!shared.empty()) return shared;
    fitted.push_back({first, last, std::move(text)});
  }
  for (size_t a = 0; a < fitted.size(); ++a) {
    for (size_t b = a + 1; b < fitted.size(); ++b) {
      if (fitted[a].first > fitted[b].last || fitted[b].first > fitted[a].last) continue;
      bool one = fitted[a].first == fitted[a].last;
      return fitted[a].text + (one ? " is one of " : " overlap ") + fitted[b].text;
    }
  }
  return {};
}

void HostHooks::OnStandardError(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// The speaker's output first, then the other devices' in this order: the
// order of the sound's mix.
PortPaths::PortPaths(HostHooks* hooks, uint16_t parallelDacBase)
    : hooks_(hooks ? hooks : &defaultHooks_),
      pic_(),
      pit_(clock_, pic_),
      systemPort_(clock_, pit_),
      sound_(clock_),
      speaker_(pit_, systemPort_, sound_),
      soundBlaster_(clock_, sound_),
      byteDac_(clock_, sound_),
      parallelDac_(parallelDacBase, clock_, sound_) {}

Machine::Machine(const MachineConfig& config, HostHooks* hooks)
    : PortPaths(hooks, config.parallelDacBase),
      config_(config),
      vga_(clock_, memory_, config.vga),
      keyboard_(clock_, pic_),
      bios_(*this),
      dos_(memory_, config.directory) {
  // A DAC on a port of another device would take it from that device.
  if (std::string conflict = PortConflict(config); !conflict.empty()) throw std::invalid_argument(conflict);
  for (const OwnDevice& d : kOwnDevices) bus_.Map(d.ports.first, d.ports.last, &d.of(*this));
  // The configured DACs last, on ports of their own.
  for (const FittedDevice& d : kFittedDevices) {
    if (uint16_t first = config.*d.first) bus_.Map(first, static_cast<uint16_t>(first + d.lastOffset), &d.of(*this));
  }
  uint32_t heapBytes = std::min<uint32_t>(config.heapBytes, kConventionalTop - kHeapStartLinear);
  heap_.Init(kHeapStartLinear, heapBytes);
  bios_.Install();
}

Machine::~Machine() {
  if (boundMachine == this) boundMachine = nullptr;
}

void Machine::SetInterruptFlag(bool on) {
  interruptFlag_ = on;
  if (on) ServiceInterrupts();
}

void Machine::FireSlot(EventSlot slot) {
  Ticks t = now();
  switch (slot) {
    case EventSlot::kPitChannel0:
      pit_.OnChannel0Edge(t);
      break;
    case EventSlot::kKeyboard:
      keyboard_.OnByteDue(t);
      break;
    case EventSlot::kTypematic:
      keyboard_.OnTypematic(t);
      break;
    case EventSlot::kRetrace:
      vga_.OnRetraceStart(t);
      hooks_->OnFrame(t);
      break;
    case EventSlot::kSound:
      sound_.OnRenderDue();
      break;
    case EventSlot::kHost:  // the caller's
    case EventSlot::kCount:
      break;
  }
}

// The port paths' steps out of line, on the whole machine.

void PortPaths::AdvanceThroughEvents(Ticks target) {
  Machine& m = static_cast<Machine&>(*this);
  for (;;) {
    RefreshHostEvent();
    EventSlot slot = EventSlot::kCount;
    Ticks next = clock_.NextTime(&slot);
    if (next > target) break;
    clock_.MoveTo(next);
    // A machine's event before the host's at the same time (slot order).
    if (slot == EventSlot::kPitChannel0) {
      // The timer's edge, 12175 times a second while a player runs, at once.
      pit_.OnChannel0Edge(now());
    } else if (slot == EventSlot::kHost) {
      hooks_->OnEvent(now());
    } else {
      m.FireSlot(slot);  // the host may ask for the end in its frame hook too
    }
    if (m.terminationRequested_) m.ServeTermination(m.waitingForKey_);
    ServiceInterrupts();
  }
  clock_.MoveTo(target);
}

void PortPaths::PortOutThroughBus(uint16_t port, uint8_t value) {
  bus_.Out(port, value, now());
  AdvanceTo(now() + kPortAccessTicks);
  ServiceInterrupts();
}

uint8_t PortPaths::PortInThroughBus(uint16_t port) {
  Ticks t = now();
  uint8_t v = bus_.In(port, t);
  // The jump is this read's: decided before the access's cost lets an
  // interrupt in, whose routine's own reads must not take it.
  Ticks jump = port == kInputStatusPort ? static_cast<Machine&>(*this).StatusPollJump(v, t) : kNever;
  AdvanceTo(t + kPortAccessTicks);
  if (jump != kNever) AdvanceTo(jump);
  return v;
}

// A program waits for the retrace by reading the status register over and
// over until bit 3 changes. A read that returns what the previous platform
// call read there is taken for such a loop: up to the VGA's next retrace
// edge every read would show the same bit 3, so time runs straight on to
// it. The loop sees the edge at the very clock it would have spinning (a
// read costs one clock, and the edge is the first clock of the new state),
// and every event on the way fires at its time. A loop on bit 0 alone would
// be run past its line edges; no code here waits on it. Only the program's
// main line jumps: an interrupt routine's reads are its own, and one that
// polls with interrupts off spins to the same clock.
Ticks Machine::StatusPollJump(uint8_t status, Ticks t) {
  if (routineDepth_ > 0 || bus_.DeviceAt(kInputStatusPort) != &vga_) return kNever;
  bool polling = platformCalls_ == lastStatusCall_ + 1 && status == lastStatus_;
  lastStatusCall_ = platformCalls_;
  lastStatus_ = status;
  return polling ? vga_.NextRetraceEdge(t) : kNever;
}

// Inline in ServeFrom, whose delivery 12175 times a second it mostly is.
[[gnu::always_inline]] inline void Machine::Deliver(uint8_t vector, bool hostAsked) {
  FarPtr address = memory_.ReadVector(vector);
  InterruptRoutine routine = RoutineAt(address);
  if (!routine) [[unlikely]] ThrowNoRoutine(vector, address);
  if (vector == kTimerVector && !(address == kBiosTimerRoutine)) ++programTimerInterrupts_;
  // The host may have run since it was last asked (before an STI, say).
  if (!hostAsked) RefreshHostEvent();
  // The processor clears IF on entry; IRET brings the old flags back.
  bool saved = interruptFlag_;
  interruptFlag_ = false;
  ++routineDepth_;
  struct Restore {
    Machine* m;
    bool flag;
    ~Restore() {
      m->interruptFlag_ = flag;
      --m->routineDepth_;
    }
  } restore{this, saved};
  routine();
}

// Inline in HLT's timer path, which serves the player's every interrupt.
[[gnu::always_inline]] inline void Machine::ServeFrom(int irq, bool hostAsked) {
  // An interrupt routine that takes longer than its own period never lets
  // the interrupted program run again: a real PC would hang there. Stop the
  // machine instead of spinning for ever.
  constexpr Ticks kStormTicks = 2 * Ticks{kPitClockHz};
  Ticks started = now();
  do {
    if (now() - started > kStormTicks) [[unlikely]] ThrowInterruptStorm();
    pic_.Acknowledge(irq);
    ++interruptsServed_;
    Deliver(static_cast<uint8_t>(kPicVectorBase + irq), hostAsked);
    hostAsked = false;  // the routine is the program's, and may have called the host
  } while (interruptFlag_ && (irq = pic_.Pending()) >= 0);
}

void PortPaths::ServePending(int irq) { static_cast<Machine&>(*this).ServeFrom(irq, false); }

void Machine::CallInterrupt(uint8_t number) { Deliver(number); }

// Inline in Halt and in HaltTimes, whose loop keeps the machine's state in
// registers from one interrupt to the next.
[[gnu::always_inline]] inline void Machine::HaltOnce(bool hostAsked) {
  if (!interruptFlag_) throw MachineFault("HLT with interrupts disabled: the processor would stop for good");
  uint64_t served = interruptsServed_;
  const Ticks started = now();
  while (interruptsServed_ == served) {
    if (now() - started > kHaltLimitTicks) [[unlikely]] ThrowHaltForEver();
    if (!hostAsked) RefreshHostEvent();
    hostAsked = false;
    EventSlot slot = EventSlot::kCount;
    Ticks next = clock_.NextTime(&slot);
    if (next == kNever) throw MachineFault("HLT with nothing left that could interrupt it");
    if (slot == EventSlot::kPitChannel0 && !terminationRequested_) {
      // The timer's edge, which a player's HLT waits for 12175 times a
      // second: what AdvanceThroughEvents(next) does with it, straight on.
      clock_.MoveTo(next);
      pit_.OnChannel0Edge(next);
      // The host's next event was asked at the top, and again after every
      // hook the routine's time ran (the only host code that runs in it).
      if (int irq = interruptFlag_ ? pic_.Pending() : -1; irq >= 0) ServeFrom(irq, true);
      if (clock_.NextTime() <= next) AdvanceThroughEvents(next);  // more due at the edge's time
      continue;
    }
    AdvanceThroughEvents(next);  // an event is due at `next`: no plain step
  }
}

void PortPaths::Halt() { static_cast<Machine&>(*this).HaltOnce(false); }

void Machine::HaltTimes(uint64_t count) {
  // Between two HLTs here no host code runs but the hooks, after each of
  // which the machine asks the host again: only the first HLT asks.
  for (bool asked = false; count > 0; --count, asked = true) HaltOnce(asked);
}

FarPtr Machine::RegisterRoutineAt(FarPtr address, InterruptRoutine routine) {
  lastFound_ = nullptr;
  uint32_t linear = Linear(address);
  for (int i = 0; i < routineCount_; ++i) {
    if (routines_[i].linear == linear) {
      routines_[i].routine = routine;
      return address;
    }
  }
  if (routineCount_ == static_cast<int>(std::size(routines_))) throw MachineFault("too many routines registered");
  routines_[routineCount_++] = {linear, routine};
  return address;
}

FarPtr Machine::RegisterRoutine(InterruptRoutine routine) {
  for (int i = 0; i < routineCount_; ++i) {
    uint32_t linear = routines_[i].linear;
    uint32_t code = SegmentStart(kProgramCodeSegment);
    if (routines_[i].routine == routine && linear >= code && linear < code + kSegmentBytes) {
      return FarPtr{static_cast<uint16_t>(linear - code), kProgramCodeSegment};
    }
  }
  FarPtr address{nextProgramRoutineOffset_, kProgramCodeSegment};
  nextProgramRoutineOffset_ = static_cast<uint16_t>(nextProgramRoutineOffset_ + kRoutineSpacing);
  return RegisterRoutineAt(address, routine);
}

InterruptRoutine Machine::FindRoutine(FarPtr address) const {
  uint32_t linear = Linear(address);
  for (int i = 0; i < routineCount_; ++i) {
    if (routines_[i].linear == linear) {
      lastAddress_ = address;
      lastFound_ = routines_[i].routine;
      return lastFound_;
    }
  }
  return nullptr;
}

void Machine::RequestTermination() {
  if (terminationRequested_) return;
  terminationRequested_ = true;
  terminationKeyTime_ = now();
  terminationDeadline_ = now() + kTerminationGraceTicks;
}

void Machine::SetTerminationHold(bool hold) {
  terminationHeld_ = hold;
  if (!hold && terminationRequested_) ServeTermination(waitingForKey_);
}

void Machine::ServeTermination(bool atKeyWait) {
  if (!terminationRequested_ || terminationHeld_) return;
  bool timerIsBios = memory_.ReadFar(VectorAddress(kTimerVector)) == kBiosTimerRoutine;
  if (timerIsBios || atKeyWait) throw ProgramExit{0};
  // The program runs on its own timer routine: ask it to end as a key would.
  if (now() >= terminationDeadline_) throw MachineStop{0, "the intro did not end when asked; stopped"};
  if (now() >= terminationKeyTime_) {
    if (keyboard_.IsDown(keys::kEscape)) {
      keyboard_.Release(keys::kEscape);
    } else {
      keyboard_.Press(keys::kEscape);
    }
    terminationKeyTime_ = now() + kTerminationKeyTicks;
  }
}

void Machine::WriteStandardError(std::string_view text) {
  hooks_->OnStandardError(text);
  RefreshHostEvent();  // a hook may move the host's next event
}

MachineScope::MachineScope(Machine& machine) : previous_(boundMachine) { boundMachine = &machine; }
MachineScope::~MachineScope() { boundMachine = previous_; }

}  // namespace pc
