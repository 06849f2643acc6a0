// The table of sound devices: every kind the player tells has one entry,
// each entry's name gives its code, the player takes the code for that
// entry's kind, and the machine is fitted with what the entry says; the
// ports NAME:PORT takes end where the player would take the code for
// another device.
#include "intro_files/sound_devices.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "platform/machine.h"
#include "support/failure.h"

namespace {

using intro_files::SoundDevice;
using player::DeviceKind;

TEST(SoundDeviceTable, EveryKindHasOneEntryWhoseNameGivesItsCodeAndItsMachine) {
  std::set<DeviceKind> kinds;
  for (const SoundDevice& d : intro_files::SoundDevices()) {
    SCOPED_TRACE(d.name);
    EXPECT_TRUE(kinds.insert(d.kind).second) << "two entries for one kind";
    EXPECT_STRNE(d.label, "");
    uint16_t code = intro_files::ParseDevice(intro_files::ExampleName(d));
    EXPECT_EQ(code, intro_files::ExampleCode(d));
    EXPECT_EQ(player::KindOf(code), d.kind);
    EXPECT_EQ(&intro_files::SoundDeviceFor(code), &d);
    pc::MachineConfig config = intro_files::MachineConfigFor(code);
    EXPECT_EQ(config.dacPort, d.kind == DeviceKind::kByteDac ? d.examplePort : 0);
    EXPECT_EQ(config.parallelDacBase, d.kind == DeviceKind::kParallelDac10 ? d.examplePort : 0);
    // The machine the render and play make for the device builds.
    EXPECT_NO_THROW(pc::Machine machine(config));
  }
  EXPECT_EQ(kinds.size(), 4u);
  EXPECT_EQ(intro_files::DefaultDeviceName(), "sb");
}

// The player's code for every name and port at the ends of its range, and
// what names no device (nullopt); ports in hex with 0x, or decimal.
TEST(SoundDeviceTable, NamesAndPortsAtTheEndsOfTheirRanges) {
  const std::pair<const char*, std::optional<uint16_t>> cases[] = {
      {"sb", 0x022C},        {"speaker", 0x0000},   {"dac:0x100", 0x0100}, {"dac:256", 0x0100},
      {"dac:0x7FFF", 0x7FFF}, {"dac:888", 0x0378},  {"lpt:0x3FD", 0x83FD}, {"lpt:0", 0x8000},
      {"dac:0xFF", {}},      {"dac:0x8000", {}},    {"dac:0x22C", {}},     {"lpt:0x3FE", {}},
      {"lpt:0x8378", {}},    {"dac:", {}},          {"dac", {}},           {"lpt:-1", {}},
      {"dac:0x378x", {}},    {"dac:65536", {}},     {"sb:1", {}},          {"SB", {}},
      {"speaker:0x61", {}},  {"", {}},
  };
  for (const auto& [text, code] : cases) {
    SCOPED_TRACE(text);
    if (code) {
      EXPECT_EQ(intro_files::ParseDevice(text), *code);
      continue;
    }
    try {
      intro_files::ParseDevice(text);
      ADD_FAILURE() << "taken";
    } catch (const support::Failure& f) {
      EXPECT_EQ(f.status(), support::kUsage);
      EXPECT_EQ(std::string(f.what()), std::string("unknown device '") + text +
                                           "': use sb, speaker, dac:PORT (0x100..0x7FFF) or lpt:BASE (up to 0x3FD)");
    }
  }
  EXPECT_EQ(intro_files::DeviceChoices(), "sb, speaker, dac:PORT or lpt:BASE");
}

}  // namespace
