#include "platform/sound/speaker.h"

namespace pc {

Speaker::Speaker(Pit& pit, SystemPort& systemPort, Sound& sound)
    : pit_(pit),
      systemPort_(systemPort),
      output_(sound.AddOutput(OutputStage::kSpeakerCone, [this](Ticks t) { CatchUp(t); })) {
  // The timer or the port is about to change at t: first everything the old
  // state makes before t.
  pit_.SetChangeListener([this](int channel, Ticks t) { OnTimerChange(channel, t); });
  systemPort_.SetChangeListener([this](Ticks t) { CatchUp(t); });
}

void Speaker::CatchUpOther(Ticks from, Ticks t) {
  if (!(systemPort_.value() & kSpeakerDataBit)) {
    // Speaker data off: the cone rests whatever the timer does.
    if (driven_) output_.SetLevel(from, 0);
    driven_ = false;
    return;
  }
  // A change of state at `from` may itself have moved the output.
  bool out = pit_.OutputAt(kChannel, from);
  if (out != driven_) output_.SetLevel(from, out ? 1 : 0);
  for (Ticks edge = pit_.NextOutputChange(kChannel, from); edge < t; edge = pit_.NextOutputChange(kChannel, edge)) {
    out = !out;
    output_.SetLevel(edge, out ? 1 : 0);
  }
  driven_ = out;
}

}  // namespace pc
