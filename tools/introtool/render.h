// A module played by this player on the emulated PC, from PlayerStart on,
// through a chosen output device: its mixed values, or the device's sound.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace introtool {

struct RenderOptions {
  uint16_t device = 0x022C;  // an OutputDevice code
  double seconds = 0;        // > 0: this long
  int loops = 1;             // else until the song has wrapped this often
  bool wantSound = true;     // the device's sound at 48000 Hz
  bool wantMixed = false;    // the MixedValue of every interrupt
  // Called now and then with the fraction done (0..1), for a progress bar.
  std::function<void(double)> progress;
};

struct RenderResult {
  std::vector<int16_t> sound;
  std::vector<uint16_t> mixed;
  double seconds = 0;  // virtual time rendered
  std::string error;   // set when the module could not be played
};

// Parses sb, speaker, dac:PORT, lpt:BASE (ports in hex with 0x, or decimal).
bool ParseDevice(const std::string& text, uint16_t* device, std::string* error);

RenderResult RenderModule(const std::vector<uint8_t>& plainModule, const RenderOptions& options);

}  // namespace introtool
