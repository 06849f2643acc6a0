#include "platform/sound/byte_dac.h"

#include "platform/sound/sound.h"

namespace pc {

ByteDac::ByteDac(Clock& clock, Sound& sound)
    : clock_(clock), sound_(sound), output_(sound.AddOutput(OutputStage::kLineDac)) {}

uint8_t ByteDac::In(uint16_t) { return 0xFF; }

void ByteDac::Out(uint16_t, uint8_t value) {
  value_ = value;
  output_.SetLevel(clock_.now(), (static_cast<int>(value) - 0x80) / 128.0);
  sound_.RenderIfDue();
}

}  // namespace pc
