// The calibration lookups on crafted tables: clamps, both bounds, halfway
// ties, the 200 ns guard, truncation of shifts, and the gate code searches.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "support/camera.h"
#include "support/fixture.h"
#include "support/flash_tables.h"

namespace {

using fova_test::capture;
using fova_test::make_table;
using fova_test::sim;

// Dead times: a leading run 100, 101, 102 (holdoff_first 2), then 150, 195,
// 205, 250, 300 and 20 ns steps up to 1420 at index 63.
int dead_time(int i) {
  constexpr int start[] = {100, 101, 102, 150, 195, 205, 250, 300};
  // Subtracting 7 continues the steps from the 300 at index 7: index 8 gives 320 and index 63
  // gives 300 + 20 * 56 = 1420.
  return i < 8 ? start[i] : 300 + 20 * (i - 7);
}
// Widths nominal (10 i) but entry 1, which is 1.
int width(int i) { return i == 1 ? 1 : 10 * i; }
// Shifts nominal (10 i - 500) but entries 46 and 47: -37 and -23.
int shift(int i) { return i == 46 ? -37 : i == 47 ? -23 : 10 * i - 500; }

// Requests go through the public lookups and setters, and the answers are compared with entries of
// the crafted tables. The helpers also check that the call succeeded, so a test body can deal with
// values alone.
class Lookup : public fova_test::SimTest {
 protected:
  // The tables are written before the camera is opened, because the opened camera works from what
  // it loaded. The check on holdoff_first makes sure that the leading run was recognised, since
  // the dead time cases rely on it.
  void SetUp() override {
    SimTest::SetUp();
    fova_test::write_dead_time_table(make_table(64, dead_time));
    fova_test::write_gate_tables(make_table(101, width), make_table(101, shift));
    camera = fova_test::open_camera(1);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(camera->link->holdoff_first, 2);
  }

  uint16_t get_dead_time(uint16_t request) {
    // No entry of the table is 0, so an answer that was never written would stand out.
    uint16_t answer = 0;
    EXPECT_EQ(FOVA_Get_DeadTime(camera.get(), request, &answer), RES_OK);
    return answer;
  }
  // The index comes from the simulated module, so it shows what was really programmed and not just
  // what the camera record holds.
  int set_dead_time(uint16_t request) {
    EXPECT_EQ(FOVA_Set_DeadTime(camera.get(), request), RES_OK);
    return sim().fovasim_holdoff_index(0);
  }
  double get_width(int16_t request) {
    double answer = -1;
    EXPECT_EQ(FOVA_Get_GateWidth(camera.get(), request, &answer), RES_OK);
    return answer;
  }
  int16_t get_shift(int16_t request) {
    // The start value lies outside the range of shifts, so a call that leaves it untouched is
    // noticed.
    int16_t answer = -999;
    EXPECT_EQ(FOVA_Get_GateShift(camera.get(), request, &answer), RES_OK);
    return answer;
  }

  fova_test::Camera camera;
};

struct DeadTimeCase {
  uint16_t request;
  uint16_t answer;
  int index;  // programmed by the setter
};

TEST_F(Lookup, DeadTimeIsTheNearestEntryNeverBelow200) {
  // Distances decide the middle cases: 228 is 23 above 205 but 22 below 250, so it goes up, while
  // 275 is 25 from both 250 and 300 and takes the lower. 276 is then nearer to 300.
  const DeadTimeCase cases[] = {
      {0, 205, 5},  // raised to 200; the tie between 195 and 205 skips 195
      {150, 205, 5},     {200, 205, 5},    {225, 205, 5},  // 205 is nearer than 250
      {228, 250, 6},     {275, 250, 6},                    // halfway: the lower entry
      {276, 300, 7},     {1420, 1420, 63},                 // at the top bound
      {65535, 1420, 63},                                   // above it
  };
  for (const DeadTimeCase &c : cases) {
    EXPECT_EQ(get_dead_time(c.request), c.answer) << c.request;
    EXPECT_EQ(set_dead_time(c.request), c.index) << c.request;
    EXPECT_EQ(camera->link->holdoff_table[c.index], c.answer) << "lookup and setter agree";
  }
}

TEST_F(Lookup, SetDeadTimeRefusesLiveModeAndKeepsTheHoldOff) {
  // A known hold-off, index 7, is programmed first, because the setter is refused once live mode
  // is on. Had the later request for 1000 got through, the index would be 42.
  set_dead_time(300);
  FOVA_Set_Live_Mode_ON(camera.get());
  int result = 0;
  const auto printed = capture([&] { result = FOVA_Set_DeadTime(camera.get(), 1000); });
  EXPECT_EQ(result, RES_INVALID_OPERATION);
  EXPECT_EQ(printed.out,
            "(ERROR) FOVA_Set_DeadTime: The required operation is not valid. Please check the "
            "manual for further details.\n");
  EXPECT_EQ(sim().fovasim_holdoff_index(0), 7);
  // The lookup itself does not care about live mode.
  EXPECT_EQ(get_dead_time(1000), 1000);
}

TEST_F(Lookup, GateWidthIsASinglePrecisionTenthOfTheNearestEntry) {
  EXPECT_EQ(get_width(50), 50.0);
  // The request is scaled to 10, which is 9 away from entry 1 and 10 away from entry 2 at 20.
  // Entry 1 therefore wins, and its value 1 is divided by ten in single precision.
  EXPECT_EQ(get_width(1), static_cast<double>(1.0f / 10.0f));
  EXPECT_NE(get_width(1), 0.1) << "the answer is a single-precision tenth";
  // Requests outside 0 to 100 are clamped to the nearest end, not refused.
  EXPECT_EQ(get_width(-5), get_width(0));
  EXPECT_EQ(get_width(150), get_width(100));
  EXPECT_EQ(get_width(100), 100.0);
}

TEST_F(Lookup, GateShiftIsTruncatedTowardZero) {
  // The request is scaled to -40, whose nearest entry is -37. A tenth of that is -3.7, and
  // dropping the fraction gives -3 where rounding would give -4.
  EXPECT_EQ(get_shift(-4), -3) << "entry -37";
  EXPECT_EQ(get_shift(20), 20);
  EXPECT_EQ(get_shift(-80), get_shift(-50));
  EXPECT_EQ(get_shift(70), 50);
  // Scaled to -500 the request equals entry 0 exactly, but the search starts at entry 1, which
  // holds -490.
  EXPECT_EQ(get_shift(-50), -49) << "entry 0 lies below the lower bound 1";
}

// Requests are whole numbers, while the codes are on a scale ten times finer: a width of 50 has
// the code 500.
struct GateValuesCase {
  int16_t shift;
  int16_t width;
  int shift_code;
  int width_code;
  int percent;
};

TEST_F(Lookup, SetGateValuesStoresTheCodesOfTheCalibratedValues) {
  // Two searches are chained: the request gives a calibrated value, and the tenfold of that value
  // is then looked up to get the code. A shift of -4 gives -3, so -30 is searched. It is bracketed
  // from above by entry 47, and the tie goes to the lower entry, so the code is 10 * 47 - 501 =
  // -31.
  const GateValuesCase cases[] = {
      {20, 50, 200, 500, 50},  // nominal entries: exact codes
      {-4, 50, -31, 500, 50},  // -37 and -23 tie around -30: 10 i - 501
      {-50, 100, -490, 1000, 100},
      {0, 0, 0, 0, 0},
      // Width 1 answers the single-precision 0.1, whose tenfold lies just
      // above entry 1: bracketed by entry 2, the lower entry nearer: 10 i - 1.
      {0, 1, 0, 19, 0},
  };
  FOVA_Settings &s = *camera->link->settings;
  for (const GateValuesCase &c : cases) {
    EXPECT_EQ(FOVA_Set_Gate_Values(camera.get(), c.shift, c.width), RES_OK);
    EXPECT_EQ(s.gate_shift_code, c.shift_code) << c.shift << " " << c.width;
    EXPECT_EQ(s.gate_width_code, c.width_code) << c.shift << " " << c.width;
    EXPECT_EQ(s.gate_width_percent, c.percent) << c.shift << " " << c.width;
  }
}

TEST_F(Lookup, SetGateValuesRefusesOutOfRangeAndStoresNothing) {
  FOVA_Settings &s = *camera->link->settings;
  // The values are read from the open camera, so the test does not depend on its defaults.
  const int before[] = {s.gate_shift_code, s.gate_width_code, s.gate_width_percent};
  // The setter refuses what the lookups would clamp. Each pair breaks one limit only, either the
  // shift range of -50 to 50 or the width range of 0 to 100.
  for (auto [sh, w] :
       std::vector<std::pair<int16_t, int16_t>>{{51, 0}, {-51, 0}, {0, 101}, {0, -1}, {0, 150}}) {
    int result = 0;
    const auto printed = capture([&] { result = FOVA_Set_Gate_Values(camera.get(), sh, w); });
    EXPECT_EQ(result, RES_OUT_OF_RANGE);
    EXPECT_EQ(printed.out,
              "(ERROR) FOVA_Set_Gate_Values: The parameters provided to the function were "
              "outside the valid boundaries.\n");
  }
  EXPECT_EQ(s.gate_shift_code, before[0]);
  EXPECT_EQ(s.gate_width_code, before[1]);
  EXPECT_EQ(s.gate_width_percent, before[2]);
}

TEST_F(Lookup, LookupsRefuseMissingPointers) {
  uint16_t dt = 0;
  double w = 0;
  int16_t sh = 0;
  // The expected label is paired with its call, and each call lacks one pointer only.
  const std::vector<std::pair<const char *, std::function<int()>>> calls{
      {"FOVA_Get_DeadTime", [&] { return FOVA_Get_DeadTime(nullptr, 300, &dt); }},
      {"FOVA_Get_DeadTime", [&] { return FOVA_Get_DeadTime(camera.get(), 300, nullptr); }},
      {"FOVA_Set_DeadTime", [&] { return FOVA_Set_DeadTime(nullptr, 300); }},
      {"FOVA_Get_GateWidth", [&] { return FOVA_Get_GateWidth(camera.get(), 5, nullptr); }},
      {"FOVA_Get_GateWidth", [&] { return FOVA_Get_GateWidth(nullptr, 5, &w); }},
      {"FOVA_Get_GateShift", [&] { return FOVA_Get_GateShift(nullptr, 5, &sh); }},
      {"FOVA_Set_Gate_Values", [&] { return FOVA_Set_Gate_Values(nullptr, 0, 0); }},
  };
  for (const auto &[label, call] : calls) {
    int result = 0;
    const auto printed = capture([&] { result = call(); });
    EXPECT_EQ(result, RES_NULL_POINTER) << label;
    EXPECT_EQ(printed.out,
              std::string("(ERROR) ") + label + ": A NULL pointer was passed to the function.\n");
  }
}

TEST_F(Lookup, ARequestAtOrBelowTheLowerBoundAnswersIt) {
  // A table whose first usable entry is already above 200 ns.
  camera.reset();
  // The new table is written while no camera is open, and the reopened camera then picks it up.
  // All its entries exceed 200, so the lower bound is the first entry, 250, and not the 200 ns
  // guard.
  fova_test::write_dead_time_table(make_table(64, [](int i) { return 250 + 10 * i; }));
  camera = fova_test::open_camera(1);
  ASSERT_NE(camera, nullptr);
  ASSERT_EQ(camera->link->holdoff_first, 0);
  EXPECT_EQ(get_dead_time(0), 250);
  EXPECT_EQ(get_dead_time(250), 250);
  EXPECT_EQ(set_dead_time(100), 0);
}

}  // namespace
