#include "intro_files/sound_devices.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/io_ports.h"
#include "support/failure.h"

namespace intro_files {

namespace {

using player::DeviceKind;

constexpr SoundDevice kSoundDevices[] = {
    {.name = "sb",
     .portWord = nullptr,
     .kind = DeviceKind::kSoundBlaster,
     .code = player::kSoundBlasterDevice,
     .label = "Sound Blaster"},
    // Its sound and its cone's stage are each about as much work as the
    // machine's thread, where every other device's whole sound is half of
    // it: two threads, where a second would only add the hand-over's work
    // for the others.
    {.name = "speaker",
     .portWord = nullptr,
     .kind = DeviceKind::kPcSpeaker,
     .code = player::kPcSpeakerDevice,
     .soundThreads = 2,
     .label = "PC speaker"},
    // Above the speaker's codes and below the parallel port's flag.
    {.name = "dac",
     .portWord = "PORT",
     .kind = DeviceKind::kByteDac,
     .code = 0,
     .firstPort = player::kLastPcSpeakerDevice + 1,
     .lastPort = player::kParallelDacFlag - 1,
     .configPort = &pc::MachineConfig::dacPort,
     .portMask = 0xFFFF,
     .examplePort = 0x0378,
     .label = "8-bit DAC"},
    // Data, status and control: the base's last two ports stay inside the
    // player's ten bits.
    {.name = "lpt",
     .portWord = "BASE",
     .kind = DeviceKind::kParallelDac10,
     .code = player::kParallelDacFlag,
     .firstPort = 0,
     .lastPort = player::kParallelDacMask - pc::kParallelControlOffset,
     .configPort = &pc::MachineConfig::parallelDacBase,
     .portMask = player::kParallelDacMask,
     .examplePort = 0x0378,
     .label = "parallel-port DAC"},
};

// A port as given, in hex with 0x or decimal; false when it is no number.
bool ParsePort(const std::string& text, unsigned long* port) {
  if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  *port = std::strtoul(text.c_str(), &end, 0);
  if (errno == ERANGE) *port = ~0ul;
  return *end == '\0';
}

std::string Hex(unsigned long port) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lX", port);
  return text;
}

std::string Usage(const SoundDevice& d) { return d.portWord ? std::string(d.name) + ":" + d.portWord : d.name; }

// "a, b, c or d" of every device's `text`.
template <typename Text>
std::string Listed(Text text) {
  std::string list;
  auto devices = SoundDevices();
  for (size_t i = 0; i < devices.size(); ++i) {
    if (i > 0) list += i + 1 == devices.size() ? " or " : ", ";
    list += text(devices[i]);
  }
  return list;
}

// The code `text` names; false when it names none, with *why when it names
// a device of a port but not a port that device can take.
bool CodeOf(const std::string& text, uint16_t* code, std::string* why) {
  for (const SoundDevice& d : SoundDevices()) {
    if (!d.portWord) {
      if (text != d.name) continue;
      *code = d.code;
      return true;
    }
    std::string prefix = std::string(d.name) + ":";
    if (text.rfind(prefix, 0) != 0) continue;
    std::string portText = text.substr(prefix.size());
    unsigned long port = 0;
    std::string range = d.firstPort == 0 ? "up to " + Hex(d.lastPort) : Hex(d.firstPort) + " to " + Hex(d.lastPort);
    if (!ParsePort(portText, &port)) {
      *why = "'" + portText + "' is not a port: give " + d.portWord + " as a number " +
             (d.firstPort == 0 ? "" : "from ") + range + ", in hex (" + Hex(d.examplePort) + ") or decimal";
      return false;
    }
    if (port < d.firstPort || port > d.lastPort) {
      *why = "the port " + Hex(port) + " is out of range: " + d.name + " takes " + range;
      return false;
    }
    auto c = static_cast<uint16_t>(d.code | port);
    // A port whose code the player takes for another device (dac:0x22C,
    // the Sound Blaster's) names none.
    if (player::KindOf(c) != d.kind) {
      *why = "the player takes " + Hex(port) + " for the " + SoundDeviceFor(c).label + "; give " + d.name +
             " another port";
      return false;
    }
    *code = c;
    return true;
  }
  return false;
}

}  // namespace

std::span<const SoundDevice> SoundDevices() { return kSoundDevices; }

const SoundDevice& SoundDeviceFor(uint16_t code) {
  DeviceKind kind = player::KindOf(code);
  for (const SoundDevice& d : kSoundDevices) {
    if (d.kind == kind) return d;
  }
  return kSoundDevices[0];  // every kind has its entry (checked by the tests)
}

uint16_t ExampleCode(const SoundDevice& device) {
  return static_cast<uint16_t>(device.code | (device.portWord ? device.examplePort : 0));
}

std::string ExampleName(const SoundDevice& device) {
  return device.portWord ? std::string(device.name) + ":" + Hex(device.examplePort) : device.name;
}

std::string DefaultDeviceName() { return kSoundDevices[0].name; }

std::string DeviceChoices() { return Listed(Usage); }

std::string DeviceHelp(const SoundDevice& d) {
  if (!d.portWord) return d.name;
  std::string range = d.firstPort == 0 ? "up to " + Hex(d.lastPort) : Hex(d.firstPort) + ".." + Hex(d.lastPort);
  return Usage(d) + " (" + range + ")";
}

uint16_t ParseDevice(const std::string& text) {
  uint16_t device = 0;
  std::string why;
  if (!CodeOf(text, &device, &why)) {
    if (!why.empty()) throw support::Failure("device '" + text + "': " + why, support::kUsage);
    throw support::Failure("unknown device '" + text + "': use " + Listed(DeviceHelp), support::kUsage);
  }
  // A DAC on a port the machine's own devices answer at would take the port
  // from them: the timer's or the interrupt controller's, and the player's
  // interrupts would stop.
  if (std::string conflict = pc::PortConflict(MachineConfigFor(device)); !conflict.empty()) {
    throw support::Failure("device '" + text + "' overlaps a device of the machine: " + conflict +
                               "; give a port no device of the machine has (the printer port's are lpt:0x378 and "
                               "dac:0x378)",
                           support::kUsage);
  }
  return device;
}

pc::MachineConfig MachineConfigFor(uint16_t device, pc::MachineConfig config) {
  const SoundDevice& d = SoundDeviceFor(device);
  if (d.configPort) config.*d.configPort = static_cast<uint16_t>(device & d.portMask);
  return config;
}

}  // namespace intro_files
