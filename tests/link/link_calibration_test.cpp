// The calibration tables read from the configuration flash at start-up, and
// the index bounds derived from them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "support/camera.h"
#include "support/fixture.h"
#include "support/flash_tables.h"

namespace {

using fova_test::make_table;
using fova_test::open_link;
using fova_test::sim;

// One table shape and the two results it must give. In these cases holdoff is the larger of
// holdoff_first and the default of 60, so a short leading run leaves 60 in place and only a run
// past it moves the setting.
struct HoldoffCase {
  const char *name;
  std::function<int(int)> entry;
  int holdoff_first;
  int holdoff;  // the settings' hold-off after the read
};

class HoldoffBounds : public fova_test::SimTest, public testing::WithParamInterface<HoldoffCase> {};

// The table has to be in the flash before open_link(), because the link reads it once while it
// starts up.
TEST_P(HoldoffBounds, FollowTheLeadingRunWithinThreeOfEntryZero) {
  const HoldoffCase &c = GetParam();
  fova_test::write_dead_time_table(make_table(64, c.entry));
  auto link = open_link();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->holdoff_first, c.holdoff_first);
  EXPECT_EQ(link->settings->holdoff, c.holdoff);
  // Entries are kept as unsigned 16-bit values, so 65535 must come back as 65535 and not as -1.
  EXPECT_EQ(link->holdoff_table[5], static_cast<uint16_t>(c.entry(5)));
  // The start-up sweep ends on the settings' hold-off.
  EXPECT_EQ(sim().fovasim_holdoff_index(0), c.holdoff);
}

// holdoff_first is the last index of the unbroken run. In BandEdgeIsInside entry 0 is 100, entry 1
// is 103 and still counts, entry 2 is 120 and ends the run, which gives 1. With 65535 everywhere,
// a limit of 65535 + 3 cut to 16 bits would be 2 and end the run at once; the expected 63 rules
// that out.
const HoldoffCase holdoff_cases[] = {
    {"NeverLeavesTheBand", [](int i) { return 100 + (i % 4); }, 63, 63},
    {"EntryOneAlreadyOut", [](int i) { return 100 + 10 * i; }, 0, 60},
    {"RunOfThree", [](int i) { return i < 3 ? 100 + i : 100 + 10 * i; }, 2, 60},
    {"BandEdgeIsInside", [](int i) { return i == 1 ? 103 : 100 + 10 * i; }, 1, 60},
    {"NoWrapAroundAtTheTop", [](int) { return 65535; }, 63, 63},
    {"RunPastTheDefault", [](int i) { return i <= 61 ? 100 : 700; }, 61, 61},
};
INSTANTIATE_TEST_SUITE_P(Tables, HoldoffBounds, testing::ValuesIn(holdoff_cases),
                         [](const auto &info) { return std::string(info.param.name); });

struct GateCase {
  const char *name;
  std::function<int(int)> width;
  std::function<int(int)> shift;
  std::array<int, 4> bounds;  // width lo, width hi, shift lo, shift hi
};

class GateBounds : public fova_test::SimTest, public testing::WithParamInterface<GateCase> {};

// The upper bounds come from the first maximum and the lower ones from the last minimum. The
// width's lower bound is one less than the index found, while the shift's is the index itself.
TEST_P(GateBounds, AreTheFirstMaximumAndTheLastMinimum) {
  const GateCase &c = GetParam();
  fova_test::write_gate_tables(make_table(101, c.width), make_table(101, c.shift));
  auto link = open_link();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ((std::array<int, 4>{link->gate_width_lo, link->gate_width_hi, link->gate_shift_lo,
                                link->gate_shift_hi}),
            c.bounds);
  // Gate entries are signed, unlike the hold-off entries: shifts such as -430 at index 7 must keep
  // their sign.
  EXPECT_EQ(link->gate_width_table[7], static_cast<int16_t>(c.width(7)));
  EXPECT_EQ(link->gate_shift_table[7], static_cast<int16_t>(c.shift(7)));
}

// In PlateauAtTheTop the width first reaches 1000 at index 90, since entry 89 is 979, and the
// shift first reaches 500 at 80. In RepeatedMinimum the last zero width is at index 2, giving 1,
// and the last shift of -500 is at 4, giving 4.
const GateCase gate_cases[] = {
    // Zero widths: no entry beats the starting maximum 0; index 100 is the
    // first minimum found from the top, minus one.
    {"ZeroEverywhere", [](int) { return 0; }, [](int) { return 0; }, {99, 0, 100, 0}},
    {"Nominal", [](int i) { return 10 * i; }, [](int i) { return 10 * i - 500; }, {0, 100, 1, 100}},
    {"PlateauAtTheTop",
     [](int i) { return i >= 90 ? 1000 : 11 * i; },
     [](int i) { return i >= 80 ? 500 : 10 * i - 500; },
     {0, 90, 1, 80}},
    {"RepeatedMinimum",
     [](int i) { return i <= 2 ? 0 : 10 * i; },
     [](int i) { return i <= 4 ? -500 : 10 * i - 500; },
     {1, 100, 4, 100}},
    // Entry 0 never takes part in the minimum search.
    {"EntryZeroLowest",
     [](int i) { return i == 0 ? -7 : 10 * i; },
     [](int i) { return i == 0 ? -600 : 10 * i - 500; },
     {0, 100, 1, 100}},
    {"NegativeWidths",
     [](int i) { return -10 * i; },
     [](int i) { return 500 - 10 * i; },
     {99, 0, 100, 0}},
};
INSTANTIATE_TEST_SUITE_P(Tables, GateBounds, testing::ValuesIn(gate_cases),
                         [](const auto &info) { return std::string(info.param.name); });

class Firmware : public fova_test::SimTest {};

TEST_F(Firmware, WordGivesMajorTimesHundredPlusMinorTimesTen) {
  auto link = open_link();
  ASSERT_NE(link, nullptr);
  // The high four bits are the major number and the low four the minor: 0x3A is 3 x 100 + 10 x 10
  // = 400, so a minor of 10 carries into the hundreds.
  constexpr std::array<std::pair<int, int>, 4> words{
      {{0x32, 320}, {0x3A, 400}, {0x21, 210}, {0x00, 0}}};
  for (const auto &[word, version] : words) {
    // The word changes while the link is open, so the version must be read from the camera again
    // at each call.
    sim().fovasim_set_firmware_word(0, static_cast<uint16_t>(word));
    FOVA_Interface_GetFirmwareSerialNumber(link.get());
    EXPECT_EQ(link->firmware_version, version) << word;
  }
}

TEST_F(Firmware, FactoryCalibrationGivesUsableTables) {
  auto link = open_link();
  ASSERT_NE(link, nullptr);
  // The simulated camera's factory tables rise; the bounds span them.
  EXPECT_LT(link->holdoff_first, 10);
  EXPECT_LT(link->holdoff_table[link->holdoff_first], link->holdoff_table[63]);
  EXPECT_LT(link->gate_width_lo, link->gate_width_hi);
  EXPECT_LT(link->gate_shift_lo, link->gate_shift_hi);
  // The upper width bound has to point at the entry holding the maximum, not beside it.
  EXPECT_EQ(link->gate_width_table[link->gate_width_hi], 1000);
}

}  // namespace
