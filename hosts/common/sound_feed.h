// The machine's sound, taken as far as virtual time has come and handed to
// every sink in order.
#pragma once

#include <string>
#include <vector>

#include "hosts/common/host_parts.h"

namespace hosts {

class SoundFeed {
 public:
  void AddSink(SoundSink& sink) { sinks_.push_back(&sink); }

  // Renders the sound up to `now` and hands what was made to every sink
  // that has not failed. With none left to take it, the sound is taken and
  // dropped, so that it never piles up in the machine. Returns the samples
  // taken.
  const std::vector<int16_t>& Take(pc::Machine& machine, pc::Ticks now);
  // The first failure of a sink, in the order they were added; empty when
  // none failed.
  std::string failure() const;

 private:
  std::vector<SoundSink*> sinks_;
  std::vector<int16_t> chunk_;
};

}  // namespace hosts
