// The self-calibrations: their files byte for byte on counts known exactly,
// the freeze of the hold-off, the file failures, and the detector curves of
// the simulated camera they recover.
//
// Counts are made known in two ways: snaps of the stamp scene without light
// (only the frame index, in the first pixel), and snaps whose pipe reads
// fail, so that the procedure averages whatever the buffer held before,
// which is what a procedure goes on with when a snap fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "analysis_snaps.h"
#include "support/bus_log.h"
#include "support/camera_fixture.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using fova_test::bus_log;
using fova_test::capture;
using fova_test::only;
using fova_test::put_snap;
using fova_test::read_file;
using fova_test::sim;

constexpr int frames_pipe = 0xA1;

std::vector<uint8_t> le16(const std::vector<int> &values) {
  std::vector<uint8_t> bytes;
  for (const int v : values) {
    bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  return bytes;
}

std::vector<int> repeated(int value, int count) {
  return std::vector<int>(static_cast<size_t>(count), value);
}

std::vector<int> gate_shifts() {
  std::vector<int> shifts;
  for (int i = 0; i <= 100; ++i) shifts.push_back(10 * i - 500);
  return shifts;
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    out.push_back(text.substr(start, end - start));
  }
  return out;
}

template <typename... Args>
std::string format(const char *f, Args... args) {
  char line[512];
  std::snprintf(line, sizeof line, f, args...);
  return line;
}

class SelfCalibration : public fova_test::CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    for (const char *name : {"Out.dat", "GateValues.txt", "gatecalib.dat"}) fs::remove_all(name);
  }

  // The hold-off indices programmed, in order.
  static std::vector<std::string> holdoffs_programmed() { return only(bus_log(), {"set 0x05="}); }
  static std::string holdoff(int index) { return format("set 0x05=0x%04X/0xFFFF", index); }

  void expect_dead_time_settings() {
    const FOVA_Settings &s = settings();
    EXPECT_EQ(camera->advanced_mode, 1);
    EXPECT_EQ(camera->live_mode, 0);
    EXPECT_EQ(s.exposure, 2000);
    EXPECT_EQ(s.n_frames, 10);
    EXPECT_EQ(s.n_integ_frames, 1);
    EXPECT_EQ(s.dtc_enabled, 0);
    EXPECT_EQ(camera->gate_mode, 0);
    EXPECT_EQ(camera->sync_in_state, 0);
    EXPECT_EQ(camera->background_subtraction, 0);
  }
};

TEST_F(SelfCalibration, ANullCameraPrintsOnlyTheResultAndWritesNothing) {
  expect_failure([] { return FOVA_Calibrate_DeadTime(nullptr); }, RES_NULL_POINTER,
                 "FOVA_CalibrateDeadTime");
  expect_failure([] { return FOVA_Calibrate_Gate(nullptr); }, RES_NULL_POINTER,
                 "FOVA_CalibrateGate");
  for (const char *name : {"Out.dat", "GateValues.txt", "gatecalib.dat"})
    EXPECT_FALSE(fs::exists(name)) << name;
}

// Every snap of the sweep fails, so every index measures the counts put in
// the buffer beforehand: 201 a pixel is 199 ns and freezes the hold-off at
// the first index; 200 is exactly 200 ns and does not.
TEST_F(SelfCalibration, DeadTimeFileAndFreezeOnKnownCounts) {
  struct Case {
    const char *name;
    uint16_t count;  // in every pixel and frame (pixel 0 only when `single`)
    bool single;
    int dead_time;  // what every index measures
    bool frozen;
  };
  const Case cases[] = {{"199 ns freezes", 201, false, 199, true},
                        {"200 ns does not", 200, false, 200, false},
                        {"no counts at all", 0, false, 65535, false},
                        {"beyond 16 bits", 1, true, 65535, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    put_snap(camera.get(), 10, 8,
             [&](uint32_t, uint32_t p) { return c.single && p != 0 ? uint16_t{0} : c.count; });
    sim().fovasim_fail_pipe(0, frames_pipe, 1, 1000);
    sim().fovasim_trace_clear();
    int result = 0;
    const auto printed = capture([&] { result = FOVA_Calibrate_DeadTime(camera.get()); });
    sim().fovasim_fail_pipe(0, frames_pipe, 1, 0);
    ASSERT_EQ(result, RES_OK);
    expect_dead_time_settings();
    EXPECT_EQ(read_file("Out.dat"), le16(repeated(c.dead_time, 64)));

    std::vector<std::string> programmed;
    for (int i = 63; i >= (c.frozen ? 63 : 0); --i) programmed.push_back(holdoff(i));
    EXPECT_EQ(holdoffs_programmed(), programmed);
    EXPECT_EQ(sim().fovasim_holdoff_index(0), c.frozen ? 63 : 0);

    // The warning, the header, then a row per index, 63 first (a failed
    // transfer has no message).
    const double mean = c.single ? c.count / 1024.0 : c.count;
    std::vector<std::string> expected = {
        "(WARNING) FOVA_CalibrateDeadTime: The Camera settings will be changed!",
        "Digpot\tOld DT\tNominal DT\tPhotons\t\t\tNew DT"};
    for (int i = 63; i >= 0; --i) {
      const int nominal = static_cast<int>(std::floor(i * 600.0 / 63 + 100.5));
      expected.push_back(
          format("%d\t%d\t%d\t\t%f\t\t%d", i, link->holdoff_table[i], nominal, mean, c.dead_time));
    }
    EXPECT_EQ(lines(printed.out), expected);
  }
}

TEST_F(SelfCalibration, NominalDeadTimesRunFrom100To700) {
  sim().fovasim_set_scene(0, FOVASIM_SCENE_FLOOD, 2e10, 0, 0);
  const auto printed = capture([&] { EXPECT_EQ(FOVA_Calibrate_DeadTime(camera.get()), RES_OK); });
  const std::vector<std::string> rows = lines(printed.out);
  ASSERT_EQ(rows.size(), 66u);
  for (const auto &[index, nominal] :
       std::vector<std::pair<int, int>>{{63, 700}, {62, 690}, {32, 405}, {1, 110}, {0, 100}}) {
    const std::string &row = rows[static_cast<size_t>(2 + 63 - index)];
    EXPECT_EQ(row.rfind(format("%d\t%d\t%d\t\t", index, link->holdoff_table[index], nominal), 0),
              0u)
        << row;
  }
}

// The very bright field: the count is the exposure over the dead time, so
// the indices measured at their own hold-off give the detector's curve.
TEST_F(SelfCalibration, DeadTimesOfTheFloodedDetectorFollowItsTrueCurve) {
  sim().fovasim_set_scene(0, FOVASIM_SCENE_FLOOD, 2e10, 0, 0);
  capture([&] { EXPECT_EQ(FOVA_Calibrate_DeadTime(camera.get()), RES_OK); });
  const std::vector<uint8_t> file = read_file("Out.dat");
  ASSERT_EQ(file.size(), 128u);
  std::vector<int> measured(64);
  for (int i = 0; i < 64; ++i)
    measured[static_cast<size_t>(i)] = file[2 * i] | file[2 * i + 1] << 8;
  int freeze = -1;
  for (int i = 63; i >= 0 && freeze < 0; --i) {
    if (measured[static_cast<size_t>(i)] < 200) freeze = i;
  }
  ASSERT_GT(freeze, 0) << "the flooded detector reaches 200 ns";
  double worst = 0;
  for (int i = 63; i >= freeze; --i) {
    const double truth = sim().fovasim_true_dead_time_ns(0, i);
    worst = std::max(worst, std::abs(measured[static_cast<size_t>(i)] - truth) / truth);
    EXPECT_NEAR(measured[static_cast<size_t>(i)], truth, 0.05 * truth) << i;
  }
  // Below the freeze the same hold-off is measured again.
  for (int i = freeze - 1; i >= 0; --i) {
    EXPECT_NEAR(measured[static_cast<size_t>(i)], measured[static_cast<size_t>(freeze)], 2) << i;
  }
  EXPECT_EQ(sim().fovasim_holdoff_index(0), freeze);
  std::printf(
      "[ measured ] dead times, indices 63..%d: largest deviation from the true curve %.2f %%\n",
      freeze, 100 * worst);
}

class GateCalibration : public SelfCalibration {
 protected:
  void SetUp() override {
    SelfCalibration::SetUp();
    // Four pixels keep the 102 snaps of 10,000 frames cheap; the measure
    // divides by 1024 whatever the sub-array.
    ASSERT_EQ(FOVA_Set_Camera_SubArray(camera.get(), 1, 2, 1, 2), RES_OK);
  }

  // GateValues.txt for a gate-off count and the same count at every step.
  std::string text_for(double ungated, double gated) const {
    std::string text = format("Gate OFF counts: %.2f\n", ungated);
    text += "DCM\tOld Gate\tNominal Gate\tPhotons\t\tNew Gate\n";
    for (int i = 0; i <= 100; ++i) {
      text += format("%d\t%.2f\t\t\t%d\t\t%.2f\t\t%.2f\n", 10 * i,
                     static_cast<double>(static_cast<float>(link->gate_width_table[i]) / 10.0f), i,
                     gated, gated / ungated * 100.0);
    }
    return text;
  }
};

// The stamp scene without light: pixel 0 holds the frame index. The gate-off
// snap fails and leaves a 10-frame snap of the same scene (mean 4.5), the
// gated snaps have 10,000 frames (mean 4999.5): gated counts far above the
// ungated one, limited to 1000 in the file and shown unlimited in the text.
TEST_F(GateCalibration, FilesOnKnownCountsWithGatedAboveUngated) {
  sim().fovasim_set_scene(0, FOVASIM_SCENE_STAMP, 0, 0, 0);
  ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 1040, 10, 2), RES_OK);
  ASSERT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
  ASSERT_EQ(FOVA_Get_Snap(camera.get()), RES_OK);
  ASSERT_EQ(link->data[0], 16);
  sim().fovasim_fail_pipe(0, frames_pipe, 1, 1);

  int result = 0;
  const auto printed = capture([&] { result = FOVA_Calibrate_Gate(camera.get()); });
  ASSERT_EQ(result, RES_OK);
  const double ungated = 4.5 / 1024, gated = 4999.5 / 1024;
  const std::string text = text_for(ungated, gated);
  EXPECT_EQ(read_file("GateValues.txt"), std::vector<uint8_t>(text.begin(), text.end()));
  EXPECT_EQ(printed.out, "(WARNING) FOVA_CalibrateGate: The Camera settings will be changed!\n" +
                             format("%d\t%d\n", link->gate_width_lo, link->gate_width_hi) + text +
                             "\n");
  std::vector<int> values = repeated(1000, 101);
  for (const int shift : gate_shifts()) values.push_back(shift);
  EXPECT_EQ(read_file("gatecalib.dat"), le16(values));

  // The forced settings stay, with the gate left on at the last code.
  EXPECT_EQ(settings().exposure, 1040);
  EXPECT_EQ(settings().n_frames, 10000);
  EXPECT_EQ(settings().n_integ_frames, 2);
  EXPECT_EQ(camera->gate_mode, 1);
  EXPECT_EQ(settings().gate_width_code, 1000);
  EXPECT_EQ(settings().gate_shift_code, 0);
}

TEST_F(GateCalibration, NoUngatedCountsStoreZeroGateValues) {
  sim().fovasim_set_scene(0, FOVASIM_SCENE_UNIFORM, 0, 0, 0);
  capture([&] { EXPECT_EQ(FOVA_Calibrate_Gate(camera.get()), RES_OK); });
  std::vector<int> values = repeated(0, 101);
  for (const int shift : gate_shifts()) values.push_back(shift);
  EXPECT_EQ(read_file("gatecalib.dat"), le16(values));
  const std::vector<uint8_t> text = read_file("GateValues.txt");
  EXPECT_EQ(std::string(text.begin(), text.begin() + 22), "Gate OFF counts: 0.00\n");
}

TEST_F(GateCalibration, GateValuesFollowTheTrueGateCurve) {
  sim().fovasim_set_scene(0, FOVASIM_SCENE_UNIFORM, 1e6, 0, 0);
  capture([&] { EXPECT_EQ(FOVA_Calibrate_Gate(camera.get()), RES_OK); });
  const std::vector<uint8_t> file = read_file("gatecalib.dat");
  ASSERT_EQ(file.size(), 404u);
  int worst = 0;
  for (int i = 0; i <= 100; ++i) {
    const int value = file[2 * i] | file[2 * i + 1] << 8;
    const double truth = 1000 * sim().fovasim_gate_fraction(0, 10 * i);
    worst = std::max(worst, static_cast<int>(std::lround(std::abs(value - truth))));
    EXPECT_NEAR(value, truth, 20) << "code " << 10 * i;
  }
  std::printf(
      "[ measured ] gate values: largest deviation from the true curve %d tenths of a percent\n",
      worst);
}

// A file that cannot be created, or not completely written, fails the
// procedure at that file; the files before it are complete.
TEST_F(GateCalibration, FilesThatCannotBeWrittenFailTheProcedure) {
  sim().fovasim_set_scene(0, FOVASIM_SCENE_UNIFORM, 1e5, 0, 0);
  struct Case {
    const char *name;
    const char *blocked;  // made a directory
    uint64_t size_limit;  // 0: none
    bool gate;
  };
  const Case cases[] = {{"Out.dat not created", "Out.dat", 0, false},
                        {"Out.dat cut short", nullptr, 100, false},
                        {"GateValues.txt not created", "GateValues.txt", 0, true},
                        {"GateValues.txt cut short", nullptr, 200, true},
                        {"gatecalib.dat not created", "gatecalib.dat", 0, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const char *name : {"Out.dat", "GateValues.txt", "gatecalib.dat"}) fs::remove_all(name);
    if (c.blocked != nullptr) fs::create_directory(c.blocked);
    int result = 0;
    {
      std::unique_ptr<fova_test::FileSizeLimit> limit;
      if (c.size_limit != 0) limit = std::make_unique<fova_test::FileSizeLimit>(c.size_limit);
      capture([&] {
        result = c.gate ? FOVA_Calibrate_Gate(camera.get()) : FOVA_Calibrate_DeadTime(camera.get());
      });
    }
    EXPECT_EQ(result, RES_FILE_CREATE_FAILED);
    if (!c.gate) {
      expect_dead_time_settings();
      continue;
    }
    const std::vector<uint8_t> text = fs::is_regular_file("GateValues.txt")
                                          ? read_file("GateValues.txt")
                                          : std::vector<uint8_t>{};
    const size_t rows = lines(std::string(text.begin(), text.end())).size();
    if (c.blocked != nullptr && std::string(c.blocked) == "gatecalib.dat") {
      EXPECT_EQ(rows, 103u);
    } else {
      EXPECT_FALSE(fs::exists("gatecalib.dat"));
      EXPECT_LE(text.size(), c.size_limit);
    }
  }
}

}  // namespace
