#include "platform/sound/parallel_dac.h"

#include "platform/sound/sound.h"

namespace pc {

namespace {
constexpr uint8_t kControlStoredBits = 0x1F;
constexpr uint8_t kControlUnusedBits = 0xE0;  // read as 1
}  // namespace

ParallelDac::ParallelDac(uint16_t base, Clock& clock, Sound& sound)
    : base_(base), clock_(clock), sound_(sound), output_(sound.AddOutput(OutputStage::kLineDac)) {}

uint8_t ParallelDac::In(uint16_t port) {
  switch (port - base_) {
    case kParallelDataOffset:
      return data_;
    case kParallelStatusOffset:
      return kParallelIdleStatus;
    case kParallelControlOffset:
      return control_ | kControlUnusedBits;
    default:
      return 0xFF;
  }
}

void ParallelDac::Out(uint16_t port, uint8_t value) {
  switch (port - base_) {
    case kParallelDataOffset:
      data_ = value;  // the DAC does not see it until a latch line rises
      break;
    case kParallelControlOffset: {
      uint8_t rising = static_cast<uint8_t>(value & ~control_);
      control_ = value & kControlStoredBits;
      if (rising & kParallelLowLatchBit) lowBits_ = data_ >> 6;
      if (rising & kParallelHighLatchBit) {
        value_ = static_cast<uint16_t>((data_ << 2) | lowBits_);
        output_.SetLevel(clock_.now(), (static_cast<int>(value_) - 512) / 512.0);
      }
      break;
    }
    default:
      break;  // the status register is read only
  }
  sound_.RenderIfDue();
}

}  // namespace pc
