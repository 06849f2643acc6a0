// The sound devices the intro's player can play through, as the hosts and
// the tools name them: one table, with each device's name on the command
// line, the player's device code, what the emulated PC needs fitted for it,
// its label and its line of help. Every parser, help text, render, play,
// the web page's device line and the benchmarks read it; a new device is a
// new entry here, beside its own files (the player's routine, the machine's
// device).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/machine.h"
#include "player/mixer/mixer.h"

namespace intro_files {

struct SoundDevice {
  // The name on the command line; a device on a port of the user's choice
  // takes NAME:PORT, with `portWord` for PORT in the help.
  const char* name;
  const char* portWord;  // nullptr: the name alone
  // How the player tells it (player::KindOf of its code), and its code (the
  // player's OutputDevice, player/mixer/mixer.h): for a device on a port,
  // the bits the port is ORed into.
  player::DeviceKind kind;
  uint16_t code;
  // The ports NAME:PORT takes (hex with 0x, or decimal).
  uint16_t firstPort = 0;
  uint16_t lastPort = 0;
  // The field of the machine's configuration that fits the device, set to
  // the code AND `portMask`; nullptr for a device every machine has.
  uint16_t pc::MachineConfig::*configPort = nullptr;
  uint16_t portMask = 0;
  // A port for examples and benchmarks: the printer port's.
  uint16_t examplePort = 0;
  // The threads a render gives the device's sound beside the machine's.
  int soundThreads = 1;
  // How a sentence names it: "Playing through the Sound Blaster".
  const char* label = "";
};

// Every device, in the order the help lists them; the first is the default.
std::span<const SoundDevice> SoundDevices();
// The device a player's code plays through, as the player tells it.
const SoundDevice& SoundDeviceFor(uint16_t code);
// The code of `device` at its example port (its code alone without a port).
uint16_t ExampleCode(const SoundDevice& device);
// The name of `device` at its example port: "sb", "dac:0x378".
std::string ExampleName(const SoundDevice& device);

// The default device's name ("sb").
std::string DefaultDeviceName();
// "sb, speaker, dac:PORT or lpt:BASE": the --device option's help.
std::string DeviceChoices();
// One device's line of help: "sb", "dac:PORT (0x100..0x7FFF)", "lpt:BASE
// (up to 0x3FD)".
std::string DeviceHelp(const SoundDevice& device);

// The code of the device `text` names: a NAME, or NAME:PORT with a port in
// its range whose code the player takes for that device. A
// support::Failure with status kUsage for any other text, and for a port
// one of the machine's own devices answers at, naming it.
uint16_t ParseDevice(const std::string& text);

// `config` with the sound device that `device` plays through fitted (the
// 8-bit DAC at its port, the 10-bit DAC on its parallel port); the speaker
// and the Sound Blaster are always there.
pc::MachineConfig MachineConfigFor(uint16_t device, pc::MachineConfig config = {});

}  // namespace intro_files
