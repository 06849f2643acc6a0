/*
 * Passes the machine's frames and events on to the host's parts. Both routes step the pacer, and
 * input is taken only when that step returns true.
 */
#include "hosts/common/host_parts.h"

#include <algorithm>
#include <thread>

namespace hosts {

void InputSource::WaitForInput(std::chrono::microseconds time) { std::this_thread::sleep_for(time); }

pc::Ticks ComposedHooks::NextEventTime() {
  pc::Ticks next = pacer_.NextStepTime();
  for (const TimedPart* part : timed_) next = std::min(next, part->NextTime());
  return next;
}

// The hooks are called from inside the machine's own platform calls, with
// the machine bound on this thread.
void ComposedHooks::OnEvent(pc::Ticks now) {
  pc::Machine& machine = pc::CurrentMachine();
  if (now >= pacer_.NextStepTime() && pacer_.Step(machine, now, false)) TakeInput(machine, now);
  for (TimedPart* part : timed_) {
    // NextTime is asked afresh, so a part sees what the input or an earlier part changed.
    if (part->NextTime() <= now) part->RunDue(machine, now);
  }
}

void ComposedHooks::OnFrame(pc::Ticks now) {
  pc::Machine& machine = pc::CurrentMachine();
  // Displays go first, as the pacer's step may sleep.
  for (DisplaySink* display : displays_) display->TakeFrame(machine, now);
  if (pacer_.Step(machine, now, true)) TakeInput(machine, now);
}

void ComposedHooks::TakeInput(pc::Machine& machine, pc::Ticks now) {
  for (InputSource* input : inputs_) input->GiveInput(machine, now);
}

}  // namespace hosts
