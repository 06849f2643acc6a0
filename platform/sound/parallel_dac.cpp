/*
 * Answers port reads from the latches TryOut fills, changing no state, and registers the DAC's
 * output with the mixer.
 */
#include "platform/sound/parallel_dac.h"

#include "platform/sound/sound.h"

namespace pc {

namespace {
constexpr uint8_t kControlUnusedBits = 0xE0;  // read as 1
}  // namespace

// Sound holds each output by unique_ptr, so this reference survives later AddOutput calls.
ParallelDac::ParallelDac(uint16_t base, Clock& clock, Sound& sound)
    : base_(base), clock_(clock), output_(sound.AddOutput(OutputStage::kLineDac)) {}

uint8_t ParallelDac::In(uint16_t port) {
  switch (port - base_) {
    case kParallelDataOffset:
      return data_;
    case kParallelStatusOffset:
      return kParallelIdleStatus;
    case kParallelControlOffset:
      // At power-on, 0x0C | 0xE0 reads as 0xEC.
      return control_ | kControlUnusedBits;
    default:
      return 0xFF;
  }
}

}  // namespace pc
