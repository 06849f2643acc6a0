/*
 * Renders the machine's sound up to a given time, moves it into chunk_ and passes it to the sinks
 * whose failure text is empty. Take returns a reference to chunk_, which the next call overwrites.
 */
#include "hosts/common/sound_feed.h"

#include <algorithm>

namespace hosts {

const std::vector<int16_t>& SoundFeed::Take(pc::Machine& machine, pc::Ticks now) {
  pc::Sound& sound = machine.sound();
  sound.RenderTo(now);
  chunk_.clear();
  const bool wanted = std::any_of(sinks_.begin(), sinks_.end(), [](const SoundSink* s) { return s->failure().empty(); });
  sound.TakeSamples(wanted ? &chunk_ : nullptr);
  if (chunk_.empty()) return chunk_;
  for (SoundSink* sink : sinks_) {
    if (sink->failure().empty()) sink->TakeSound(chunk_.data(), chunk_.size());
  }
  return chunk_;
}

std::string SoundFeed::failure() const {
  for (const SoundSink* sink : sinks_) {
    if (std::string f = sink->failure(); !f.empty()) return f;
  }
  return {};
}

}  // namespace hosts
