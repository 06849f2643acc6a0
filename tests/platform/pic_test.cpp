// The 8259 interrupt controller: masks, requests, priority and the ends
// of interrupt.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/platform/machine_fixture.h"

namespace pc {
namespace {

using PicTest = MachineTest;

TEST_F(PicTest, MaskedIrqWaitsInTheRequestRegisterAndEndOfInterruptReleasesTheNext) {
  Pic& pic = machine.pic();
  DisableInterrupts();  // look at the controller without the processor taking the requests
  Out8(kPicMaskPort, 0xFF);
  EXPECT_EQ(In8(kPicMaskPort), 0xFF);
  pic.RaiseIrq(1);
  EXPECT_EQ(pic.Pending(), -1);
  Out8(kPicMaskPort, static_cast<uint8_t>(~IrqMaskBit(kKeyboardIrq)));
  EXPECT_EQ(pic.Pending(), 1);
  pic.RaiseIrq(0);  // masked: stays requested
  pic.Acknowledge(1);
  EXPECT_EQ(pic.inService(), 0x02);
  Out8(kPicMaskPort, static_cast<uint8_t>(~(IrqMaskBit(kKeyboardIrq) | IrqMaskBit(kTimerIrq))));
  EXPECT_EQ(pic.Pending(), 0) << "a higher priority line gets through while IRQ 1 is in service";
  pic.Acknowledge(0);
  pic.RaiseIrq(1);
  EXPECT_EQ(pic.Pending(), -1);
  Out8(kPicCommandPort, kPicEndOfInterrupt);  // ends IRQ 0, the highest in service
  EXPECT_EQ(pic.inService(), 0x02);
  Out8(kPicCommandPort, kPicEndOfInterrupt);
  EXPECT_EQ(pic.inService(), 0x00);
}

TEST_F(PicTest, PriorityDecidesWhatIsDeliveredAndEachEndOfInterruptEndsTheHighest) {
  // Pending(): the lowest unmasked request, unless it or a line of higher
  // priority (a lower number) is in service.
  struct Case {
    uint8_t requests, mask, inService;
    int pending;
  };
  const Case cases[] = {
      {0x00, 0x00, 0x00, -1}, {0x01, 0x00, 0x00, 0}, {0x01, 0x01, 0x00, -1}, {0x03, 0x01, 0x00, 1},
      {0x06, 0x00, 0x01, -1}, {0x05, 0x00, 0x02, 0}, {0x04, 0x00, 0x04, -1}, {0x84, 0x04, 0x00, 7},
      {0x80, 0x00, 0x40, -1}, {0x40, 0x00, 0x80, 6},
  };
  Pic& pic = machine.pic();
  DisableInterrupts();  // look at the controller without the processor taking the requests
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "requests " << int{c.requests} << " mask " << int{c.mask} << " in service "
                                    << int{c.inService});
    Out8(kPicMaskPort, 0x00);
    // Clear what is in service and requested, then raise and take the case's lines.
    while (pic.inService()) Out8(kPicCommandPort, kPicEndOfInterrupt);
    for (int irq = 0; irq < 8; ++irq) {
      if (pic.requests() & (1u << irq)) pic.Acknowledge(irq);
    }
    while (pic.inService()) Out8(kPicCommandPort, kPicEndOfInterrupt);
    for (int irq = 0; irq < 8; ++irq) {
      if (c.inService & (1u << irq)) {
        pic.RaiseIrq(irq);
        pic.Acknowledge(irq);
      }
      if (c.requests & (1u << irq)) pic.RaiseIrq(irq);
    }
    Out8(kPicMaskPort, c.mask);
    EXPECT_EQ(pic.inService(), c.inService);
    EXPECT_EQ(pic.Pending(), c.pending);
  }
  // Non-specific ends go from the highest priority in service down; an
  // OCW3 whose bits also look like one (0x28: read-register select) ends
  // nothing, and a specific end (0x60 + n) ends line n.
  while (pic.inService()) Out8(kPicCommandPort, kPicEndOfInterrupt);
  for (int irq : {1, 3, 6}) {
    pic.RaiseIrq(irq);
    pic.Acknowledge(irq);
  }
  Out8(kPicCommandPort, 0x2B);  // OCW3: reads of 0x20 give the in-service register
  EXPECT_EQ(pic.inService(), 0x4A);
  EXPECT_EQ(In8(kPicCommandPort), 0x4A);
  Out8(kPicCommandPort, kPicEndOfInterrupt);
  EXPECT_EQ(pic.inService(), 0x48);
  Out8(kPicCommandPort, kPicSpecificEndOfInterrupt | 6);
  EXPECT_EQ(pic.inService(), 0x08);
  Out8(kPicCommandPort, kPicEndOfInterrupt);
  EXPECT_EQ(pic.inService(), 0x00);
}

}  // namespace
}  // namespace pc
