/*
 * Registers the DAC as a line output; reading its port gives 0xFF.
 */
#include "platform/sound/byte_dac.h"

#include "platform/sound/sound.h"

namespace pc {

ByteDac::ByteDac(Clock& clock, Sound& sound)
    : clock_(clock), output_(sound.AddOutput(OutputStage::kLineDac)) {}

uint8_t ByteDac::In(uint16_t) { return 0xFF; }

}  // namespace pc
