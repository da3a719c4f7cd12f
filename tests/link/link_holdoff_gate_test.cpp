// Hold-off and gate programming, and the RAM reset, on the bus.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "support/bus_log.h"
#include "support/camera.h"
#include "support/camera_fixture.h"
#include "support/fixture.h"

namespace {

using fova_test::bus_log;
using fova_test::capture;
using fova_test::sim;

using HoldoffGate = fova_test::LinkTest;

// The index goes out on its wire and the trigger fires only after the wait of 300000.
// FOVA_Interface_GetHoldOff_DTC then gives back the index last programmed, here 17, or 0x0011 on
// the wire.
TEST_F(HoldoffGate, ChangeHoldOffProgramsTheIndexAfterItsSettlingWait) {
  EXPECT_EQ(FOVA_Interface_ChangeHoldOff(link.get(), 17), 0);
  EXPECT_EQ(bus_log(), (std::vector<std::string>{"set 0x05=0x0011/0xFFFF", "update", "wait 300000",
                                                 "trigger 1"}));
  EXPECT_EQ(sim().fovasim_holdoff_index(0), 17);
  EXPECT_EQ(FOVA_Interface_GetHoldOff_DTC(link.get()), 17);
  // The settings keep their own hold-off.
  EXPECT_NE(link->settings->holdoff, 17);
}

TEST_F(HoldoffGate, OutOfRangeIndicesAreRefusedWithoutAnyTransfer) {
  // 64 is the first index past the 64-entry table and 65535 the largest the argument can hold.
  // Each of the two calls prints its own message.
  for (uint16_t index : {uint16_t{64}, uint16_t{65535}}) {
    int changed = 0, read = 0;
    const auto printed = capture([&] {
      changed = FOVA_Interface_ChangeHoldOff(link.get(), index);
      read = FOVA_Interface_GetHoldOff(link.get(), index);
    });
    EXPECT_EQ(changed, -1) << index;
    EXPECT_EQ(read, -1) << index;
    EXPECT_EQ(printed.out, "Invalid hold-off value\nInvalid hold-off value\n");
  }
  EXPECT_TRUE(bus_log().empty());
  // Both ends of the table are still valid indices.
  EXPECT_EQ(FOVA_Interface_GetHoldOff(link.get(), 63), link->holdoff_table[63]);
  EXPECT_EQ(FOVA_Interface_GetHoldOff(link.get(), 0), link->holdoff_table[0]);
}

// With the gate switched off, the shift and width arguments are ignored. The 123 stored beforehand
// would turn into -40 if they were not.
TEST_F(HoldoffGate, GateOffSetsOnlyItsBit) {
  link->settings->gate_shift_code = 123;
  FOVA_Interface_SetGate(link.get(), 1, -40, 700);
  EXPECT_EQ(bus_log(),
            (std::vector<std::string>{"set 0x00=0x0200/0x0200", "update", "wait 100000"}));
  EXPECT_EQ(link->settings->gate_shift_code, 123);
}

// The codes as the caller gives them, and the log entries expected for them on the bus.
struct GateCodes {
  int16_t shift;
  int16_t width;
  const char *shift_wire;
  const char *width_wire;
};

class GateOn : public HoldoffGate, public testing::WithParamInterface<GateCodes> {};

// Both codes share wire 0x08, so the shift must be latched by trigger 4 before the width replaces
// it and is latched by trigger 5. Bit 9 is cleared first, which turns gating on.
TEST_P(GateOn, LoadsShiftThenWidthAsSignAndMagnitude) {
  const GateCodes &c = GetParam();
  FOVA_Interface_SetGate(link.get(), 0, c.shift, c.width);
  EXPECT_EQ(bus_log(),
            (std::vector<std::string>{"set 0x00=0x0000/0x0200", c.shift_wire, "update",
                                      "wait 10000", "trigger 4", "wait 10000", c.width_wire,
                                      "update", "wait 10000", "trigger 5", "wait 10000"}));
  EXPECT_EQ(link->settings->gate_shift_code, c.shift);
  EXPECT_EQ(link->settings->gate_width_code, c.width);
  EXPECT_EQ(sim().fovasim_wire_in(0, 0x00) & 0x0200u, 0u);
}

// The shift is sent as it is, the width as its distance from 500, with bit 15 as the sign: 1000
// becomes 500 or 0x01F4, and 499 becomes -1 or 0x8001. A width of -32768 is sent like a width of
// 0, yet the settings keep the caller's number.
const GateCodes gate_codes[] = {
    {0, 500, "set 0x08=0x0000/0xFFFF", "set 0x08=0x0000/0xFFFF"},
    {-1, 499, "set 0x08=0x8001/0xFFFF", "set 0x08=0x8001/0xFFFF"},
    {200, 1000, "set 0x08=0x00C8/0xFFFF", "set 0x08=0x01F4/0xFFFF"},
    {-500, 0, "set 0x08=0x81F4/0xFFFF", "set 0x08=0x81F4/0xFFFF"},
    // Magnitudes are cut to 15 bits: -32768 travels as a bare sign.
    {-32768, -32768, "set 0x08=0x8000/0xFFFF", "set 0x08=0x81F4/0xFFFF"},
};
INSTANTIATE_TEST_SUITE_P(Codes, GateOn, testing::ValuesIn(gate_codes));

// The round trip through the simulated camera: 650 travels as 150 and must be understood as 650
// again.
TEST_F(HoldoffGate, TheCameraTakesTheGateCodes) {
  FOVA_Interface_SetGate(link.get(), 0, -120, 650);
  EXPECT_EQ(sim().fovasim_gate_shift_code(0), -120);
  EXPECT_EQ(sim().fovasim_gate_width_code(0), 650);
}

// The mask 0x1000 keeps the rest of wire 0x00 untouched. The bit is held for 10000, and the longer
// wait after its release keeps the next transfer from coming too early.
TEST_F(HoldoffGate, RamResetPulsesOnlyItsBit) {
  FOVA_Interface_RamReset(link.get());
  EXPECT_EQ(bus_log(),
            (std::vector<std::string>{"set 0x00=0x1000/0x1000", "update", "wait 10000",
                                      "set 0x00=0x0000/0x1000", "update", "wait 500000"}));
}

// The fixture's own link stays open meanwhile, so the empty log shows that none of these calls
// fell back on it.
TEST_F(HoldoffGate, NullLinkDoesNothing) {
  const auto printed = capture([] {
    FOVA_Interface_RamReset(nullptr);
    FOVA_Interface_SetGate(nullptr, 0, 1, 2);
    FOVA_Interface_destr(nullptr);
  });
  EXPECT_EQ(FOVA_Interface_ChangeHoldOff(nullptr, 3), -1);
  EXPECT_TRUE(bus_log().empty());
  EXPECT_EQ(printed.out, "");
}

}  // namespace
