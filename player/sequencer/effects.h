// The effects that change a voice's pitch over the ticks of a row (0
// arpeggio, 1 and 2 portamento, 3 tone portamento, 4 vibrato), each a set-up
// on the row tick and a per-tick routine, and the volume slide (A). Each
// writes its result straight into the channel's MixerVoice.
#pragma once

#include <cstdint>

#include "player/sequencer/sequencer.h"

namespace player {

// Half a period of a sine, peak 255 at index 16.
extern const uint8_t VibratoTable[32];

void ArpeggioSetup(int channel, const PatternCell& cell);
void PortaUpSetup(int channel, const PatternCell& cell);
void PortaDownSetup(int channel, const PatternCell& cell);
void TonePortaSetup(int channel, const PatternCell& cell);
void VibratoSetup(int channel, const PatternCell& cell);
void VolumeSlide(int channel, const PatternCell& cell);

void ArpeggioTick(int channel, const PatternCell& cell, int tick);
void PortaUpTick(int channel, const PatternCell& cell, int tick);
void PortaDownTick(int channel, const PatternCell& cell, int tick);
void TonePortaTick(int channel, const PatternCell& cell, int tick);
void VibratoTick(int channel, const PatternCell& cell, int tick);

// Writes the StepTable step of a period held as period x 4 (0..0xFFC) into
// the channel's MixerVoice, and records it as the period sounding now.
void WritePeriodStep(int channel, uint16_t periodOffset);

}  // namespace player
