#include "platform/sound/speaker.h"

#include "platform/pit.h"
#include "platform/sound/sound.h"
#include "platform/system_port.h"

namespace pc {

namespace {
constexpr int kSpeakerChannel = 2;
}  // namespace

Speaker::Speaker(Pit& pit, SystemPort& systemPort, Sound& sound)
    : pit_(pit),
      systemPort_(systemPort),
      output_(sound.AddOutput(OutputStage::kSpeakerCone, [this](Ticks t) { CatchUp(t); })) {
  // The timer or the port is about to change at t: first everything the old
  // state makes before t.
  pit_.SetChangeListener([this](int channel, Ticks t) {
    if (channel == kSpeakerChannel) CatchUp(t);
  });
  systemPort_.SetChangeListener([this](Ticks t) { CatchUp(t); });
}

void Speaker::CatchUp(Ticks t) {
  if (t <= caughtUp_) return;
  Ticks from = caughtUp_;
  caughtUp_ = t;
  if (!(systemPort_.value() & kSpeakerDataBit)) {
    // Speaker data off: the cone rests whatever the timer does.
    if (driven_) output_.SetLevel(from, 0);
    driven_ = false;
    return;
  }
  if (Ticks edge = pit_.OneShotEdge(kSpeakerChannel); edge != kNever) {
    // A one-shot count running, as a player writes one for every sample:
    // one edge at most, with no walk over the timer's output.
    bool high = from >= edge;
    if (high != driven_) output_.SetLevel(from, high ? 1 : 0);
    if (!high && edge < t) {
      output_.SetLevel(edge, 1);
      high = true;
    }
    driven_ = high;
    return;
  }
  // A change of state at `from` may itself have moved the output.
  bool out = pit_.OutputAt(kSpeakerChannel, from);
  if (out != driven_) output_.SetLevel(from, out ? 1 : 0);
  for (Ticks edge = pit_.NextOutputChange(kSpeakerChannel, from); edge < t;
       edge = pit_.NextOutputChange(kSpeakerChannel, edge)) {
    out = !out;
    output_.SetLevel(edge, out ? 1 : 0);
  }
  driven_ = out;
}

}  // namespace pc
