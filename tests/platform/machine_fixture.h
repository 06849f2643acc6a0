// A machine bound for the calls of platform/pc.h, for the tests of one
// device on the port bus.
#pragma once

#include <gtest/gtest.h>

#include "platform/machine.h"

namespace pc {

struct MachineTest : ::testing::Test {
  Machine machine;
  MachineScope scope{machine};
};

}  // namespace pc
