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
// for what names no device, the message (after "device 'TEXT': ", or the
// list of the devices when the name is none); ports in hex with 0x, or decimal.
TEST(SoundDeviceTable, NamesAndPortsAtTheEndsOfTheirRanges) {
  const char* kUnknown = "";
  const char* kDacRange = "out of range: dac takes 0x100 to 0x7FFF";
  const char* kLptRange = "out of range: lpt takes up to 0x3FD";
  struct Case {
    const char* text;
    std::optional<uint16_t> code;
    const char* why = nullptr;
  };
  const Case cases[] = {
      {"sb", 0x022C},
      {"speaker", 0x0000},
      {"dac:0x100", 0x0100},
      {"dac:256", 0x0100},
      {"dac:0x7FFF", 0x7FFF},
      {"dac:888", 0x0378},
      {"lpt:0x3FD", 0x83FD},
      {"lpt:0", 0x8000},
      {"dac:0x80", {}, kDacRange},
      {"dac:0xFF", {}, kDacRange},
      {"dac:0x8000", {}, kDacRange},
      {"dac:65536", {}, kDacRange},
      {"dac:99999999999999999999999", {}, kDacRange},
      {"dac:0x22C", {}, "the player takes 0x22C for the Sound Blaster; give dac another port"},
      {"lpt:0x3FE", {}, kLptRange},
      {"lpt:0x8378", {}, kLptRange},
      {"dac:", {}, "'' is not a port"},
      {"lpt:-1", {}, "'-1' is not a port"},
      {"dac:0x378x", {}, "'0x378x' is not a port"},
      {"dac: 0x378", {}, "' 0x378' is not a port"},
      {"dac", {}, kUnknown},
      {"sb:1", {}, kUnknown},
      {"SB", {}, kUnknown},
      {"speaker:0x61", {}, kUnknown},
      {"", {}, kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.code) {
      EXPECT_EQ(intro_files::ParseDevice(c.text), *c.code);
      continue;
    }
    try {
      intro_files::ParseDevice(c.text);
      ADD_FAILURE() << "taken";
    } catch (const support::Failure& f) {
      EXPECT_EQ(f.status(), support::kUsage);
      std::string message = f.what();
      if (*c.why == '\0') {
        EXPECT_EQ(message, std::string("unknown device '") + c.text +
                               "': use sb, speaker, dac:PORT (0x100..0x7FFF) or lpt:BASE (up to 0x3FD)");
      } else {
        EXPECT_EQ(message.rfind(std::string("device '") + c.text + "': ", 0), 0u) << message;
        EXPECT_NE(message.find(c.why), std::string::npos) << message;
      }
    }
  }
  EXPECT_EQ(intro_files::DeviceChoices(), "sb, speaker, dac:PORT or lpt:BASE");
}

}  // namespace
