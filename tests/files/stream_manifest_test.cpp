// The manifest beside a stream set, `<base>.fova.json`, read back with a JSON
// parser and held against the files on disk: after the start, drains and a
// roll-over, every kind of loss, the stop; a manifest that cannot be written
// costs no frame and is written by a later call. And the description beside
// a correlation image file, for both methods.
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "support/camera_fixture.h"
#include "support/files.h"

namespace {

using fova_test::bus_log;
using fova_test::only;
using fova_test::read_file;
using fova_test::sim;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr int64_t period_ns = 40000;  // exposure 2000 x 20 ns
// Bytes in one frame. stamps() and check_files() divide by it, so they suit only full-frame 8-bit
// streams.
constexpr int64_t frame = 1024;       // 32 x 32, 8 bits
constexpr int64_t roll_limit = 1073741821;
constexpr int ep_frames = 0xA1;

// The parser throws on malformed text, so a half-written manifest fails the test here. The lookups
// with at() throw likewise when a key is missing.
json read_json(const std::string &path) {
  const auto bytes = read_file(path);
  return json::parse(bytes.begin(), bytes.end());
}

// Checks the shape alone, milliseconds and a final Z included, not whether the date exists. A null
// gives false instead of an exception, so it can be asked of stopped_utc at any stage.
bool is_utc(const json &value) {
  static const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  return value.is_string() && std::regex_match(value.get<std::string>(), iso);
}

// Fixture for the manifest tests. The usual path is start(), record() to let simulated time fill
// the camera's memory, drain() to move that into the files, then read_json() and check_files() to
// compare the manifest with the disk. The stamp scene numbers the frames, which is how stamps()
// shows whether any are missing.
class Manifest : public fova_test::CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    sim().fovasim_set_scene(0, FOVASIM_SCENE_STAMP, 3.0e6, 0, 0);
    ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, 10, 1), RES_OK);
  }
  void start(const char *base = "run") {
    ASSERT_EQ(FOVA_Start_ContAcq(camera.get(), base), RES_OK);
  }
  // Advances the simulated clock one frame period at a time until the memory has grown by the
  // given number of frames: record(30) waits for 30,720 more bytes. The camera must be recording
  // and have room for them, or the loop never ends.
  void record(int64_t frames) {
    const uint64_t target = sim().fovasim_memory_bytes(0) + uint64_t(frames * frame);
    while (sim().fovasim_memory_bytes(0) < target) sim().fovasim_clock_advance_ns(period_ns);
  }
  // Hands back only the result code; tests that need the number of bytes moved call
  // FOVA_Get_Memory themselves.
  int drain() {
    double moved = 0;
    return FOVA_Get_Memory(camera.get(), &moved);
  }
  static std::vector<uint32_t> stamps(const std::vector<std::string> &files) {
    return fova_test::stamps_in(files, frame);
  }
  // The manifest agrees with the disk: each listed file's size and frames,
  // the total; gives the listed names.
  static std::vector<std::string> check_files(const json &m) {
    // The names are opened relative to the working directory. The checks are EXPECTs, so the list
    // comes back even after a mismatch.
    std::vector<std::string> names;
    int64_t total = 0;
    for (const json &f : m.at("files")) {
      const std::string name = f.at("name");
      names.push_back(name);
      EXPECT_EQ(f.at("bytes").get<int64_t>(), int64_t(fs::file_size(name))) << name;
      // Takes off the three header bytes: 3 + 30 * 1024 = 30,723 bytes are 30 frames.
      EXPECT_EQ(f.at("frames").get<int64_t>(), (f.at("bytes").get<int64_t>() - 3) / frame) << name;
      total += f.at("frames").get<int64_t>();
    }
    EXPECT_EQ(m.at("frames").get<int64_t>(), total);
    return names;
  }
};

TEST_F(Manifest, TheStartDescribesTheSetBeforeAFrameIsRecorded) {
  ASSERT_EQ(FOVA_Set_DeadTime(camera.get(), 300), RES_OK);
  ASSERT_EQ(FOVA_Set_Gate_Values(camera.get(), 20, 50), RES_OK);
  ASSERT_EQ(FOVA_Set_Trigger_Out_State(camera.get(), 3), RES_OK);
  start();
  const json m = read_json("run.fova.json");
  EXPECT_EQ(m.at("format"), "fova-stream");
  EXPECT_EQ(m.at("version"), 1);
  double firmware = 0, sdk = 0;
  ASSERT_EQ(FOVA_GetVersion(camera.get(), &firmware, &sdk), RES_OK);
  // Compared as a number, so the manifest's way of writing the version does not matter.
  EXPECT_DOUBLE_EQ(std::stod(m.at("sdk_version").get<std::string>()), sdk);
  EXPECT_EQ(m.at("camera").at("firmware"), "3.20");
  EXPECT_EQ(m.at("camera").at("serial"), "FOVA0001");
  EXPECT_EQ(m.at("camera").at("simulated"), true);
  EXPECT_EQ(m.at("rows"), 32);
  EXPECT_EQ(m.at("cols"), 32);
  EXPECT_EQ(m.at("bits_per_pixel"), 8);
  EXPECT_EQ(m.at("frame_bytes"), frame);
  EXPECT_EQ(m.at("header_bytes"), 3);
  EXPECT_TRUE(is_utc(m.at("started_utc")));
  EXPECT_TRUE(m.at("stopped_utc").is_null());
  // Compares the whole list at once: one file that holds its header and no frame, and no extra
  // keys.
  EXPECT_EQ(m.at("files"), json::parse(R"([{"name": "run.fova", "frames": 0, "bytes": 3}])"));
  EXPECT_EQ(m.at("frames"), 0);
  EXPECT_EQ(m.at("losses"), json::array());
  EXPECT_EQ(m.at("complete"), false);

  // "chosen" is what the client asked for and "applied" what the camera runs with; the checks
  // below set the two apart wherever they can differ.
  const json &applied = m.at("settings").at("applied");
  const json &chosen = m.at("settings").at("chosen");
  EXPECT_DOUBLE_EQ(applied.at("exposure_s").get<double>(), 2000 * 20e-9);
  EXPECT_DOUBLE_EQ(applied.at("frame_period_s").get<double>(), 2000 * 20e-9);
  EXPECT_EQ(applied.at("integration_frames"), 1);
  EXPECT_EQ(applied.at("advanced_mode"), true);
  // The hold-off index in force is the camera's; its dead time the table's.
  const int index = sim().fovasim_holdoff_index(0);
  EXPECT_EQ(applied.at("dead_time_holdoff_index"), index);
  // The expected time is the table entry at the camera's index, not the 300 asked for, which only
  // "chosen" repeats.
  EXPECT_EQ(applied.at("dead_time_ns"), link->holdoff_table[index]);
  EXPECT_EQ(chosen.at("dead_time_ns"), 300);
  EXPECT_EQ(chosen.at("dead_time_holdoff_index"), index);
  EXPECT_EQ(applied.at("gate").at("on"), false);
  EXPECT_EQ(applied.at("gate").at("width_code"), settings().gate_width_code);
  EXPECT_EQ(applied.at("gate").at("shift_code"), settings().gate_shift_code);
  EXPECT_EQ(chosen.at("gate").at("width_percent"), 50);
  EXPECT_EQ(chosen.at("gate").at("shift"), 20);
  EXPECT_EQ(chosen.at("trigger"), 3) << "as the client gave it";
  EXPECT_EQ(applied.at("trigger"), 0) << "no trigger output state 3";
  EXPECT_EQ(applied.at("dead_time_correction"), false);
  EXPECT_EQ(applied.at("background_subtraction"), false);
  EXPECT_EQ(applied.at("sync"), false);
  // Each applied setting must have its counterpart in "chosen", so a key added to one side alone
  // fails here. effective_exposure_s is the one exception.
  for (const auto &[key, value] : applied.items()) {
    if (key != "effective_exposure_s") {
      EXPECT_TRUE(chosen.contains(key)) << key;
    }
  }
}

TEST_F(Manifest, NormalModeRecordsTheExposureAskedForAndTheOneApplied) {
  // Starts over in the other mode: the camera is released, the mode changed, and the base SetUp
  // run again. The fixture's own SetUp is bypassed, so the scene has to be set again here.
  camera.reset();
  mode = 0;
  CameraTest::SetUp();
  sim().fovasim_set_scene(0, FOVASIM_SCENE_STAMP, 3.0e6, 0, 0);
  ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, 10, 3), RES_OK);
  start();
  const json s = read_json("run.fova.json").at("settings");
  EXPECT_DOUBLE_EQ(s.at("chosen").at("exposure_s").get<double>(), 2000 * 20e-9);
  // 1037 clocks are in force where 2000 were asked for: 20.74 us instead of 40 us, and three
  // integration frames make a period of 62.22 us.
  EXPECT_DOUBLE_EQ(s.at("applied").at("exposure_s").get<double>(), 1037 * 20e-9);
  EXPECT_DOUBLE_EQ(s.at("applied").at("frame_period_s").get<double>(), 3 * 1037 * 20e-9);
  EXPECT_EQ(s.at("applied").at("integration_frames"), 3);
  EXPECT_EQ(s.at("applied").at("advanced_mode"), false);
  // Frames have 2048 bytes here, so the 8-bit helpers stamps() and check_files() are not used in
  // this test.
  EXPECT_EQ(read_json("run.fova.json").at("bits_per_pixel"), 16);
}

TEST_F(Manifest, DrainsRollOverAndStopKeepItAsTheFilesAre) {
  start();
  record(30);
  ASSERT_EQ(drain(), RES_OK);
  json m = read_json("run.fova.json");
  EXPECT_EQ(check_files(m), std::vector<std::string>{"run.fova"});
  // At least 30, not exactly: the camera may go on recording while the drain runs.
  EXPECT_GE(m.at("frames").get<int64_t>(), 30);
  EXPECT_EQ(m.at("complete"), false);

  // The file is taken as holding nearly 2^30 bytes: the next chunk rolls over.
  fova_test::hold_camera(camera.get());
  // roll_limit / frame is 1,048,575 whole frames, so this leaves room for five more. Only the
  // counter is moved; the file keeps its real size, and check_files() below still holds the
  // manifest to that.
  camera->stream_bytes = 3 + (roll_limit / frame - 5) * frame;
  ASSERT_EQ(drain(), RES_OK);
  ASSERT_EQ(camera->stream_file_index, 2);
  m = read_json("run.fova.json");
  EXPECT_EQ(check_files(m), (std::vector<std::string>{"run.fova", "run2.fova"}));
  EXPECT_EQ(m.at("complete"), false) << "not before the stop";

  ASSERT_EQ(FOVA_Stop_ContAcq(camera.get()), RES_OK);
  m = read_json("run.fova.json");
  // Checked again after the stop, since the sizes listed must be those the files finally have.
  check_files(m);
  EXPECT_EQ(m.at("complete"), true);
  EXPECT_TRUE(is_utc(m.at("stopped_utc")));
  EXPECT_EQ(m.at("losses"), json::array());
  // Counts the frames actually read from both files, independently of the sizes that check_files()
  // uses.
  EXPECT_EQ(m.at("frames").get<int64_t>(), int64_t(stamps({"run.fova", "run2.fova"}).size()));
}

// ---- Losses ----------------------------------------------------------------

struct LossCase {
  const char *name;
  std::function<void()> fault;  // before the failing drain
  int code;                     // of the failing drain
  const char *reason;
  bool counted;  // frames and bytes known
};

// The first two faults are empty because the test body causes them itself, with a file size limit
// and with an overfull memory. Only the write failure expects a count of what was lost; for the
// others both numbers must be null.
const LossCase loss_cases[] = {
    {"write", [] {}, RES_FILE_CREATE_FAILED, "write failed", true},
    {"memory", [] {}, RES_MEMORY_FULL, "camera memory full", false},
    {"transfer", [] { sim().fovasim_fail_pipe(0, ep_frames, 1, 1); }, RES_TRANSFER_FAILED,
     "transfer failed", false},
    {"unplugged", [] { sim().fovasim_unplug_at(0, FOVASIM_EV_PIPE_OUT, 1); }, RES_NO_DEVICE,
     "camera gone", false},
};

TEST_F(Manifest, EveryLossIsListedWithItsReasonAndPlace) {
  for (const LossCase &c : loss_cases) {
    SCOPED_TRACE(c.name);
    // A fresh camera for each case, so that a fault, a shrunken memory or an unplugged device does
    // not carry over to the next.
    camera.reset();
    CameraTest::SetUp();
    sim().fovasim_set_scene(0, FOVASIM_SCENE_STAMP, 3.0e6, 0, 0);
    ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, 10, 1), RES_OK);
    const bool memory = std::strcmp(c.name, "memory") == 0;
    // Room for just 64 frames of 1024 bytes, set before the start.
    if (memory) sim().fovasim_set_memory_size(0, 64 * 1024);
    const std::string base = c.name;
    const std::string file = base + ".fova";
    start(base.c_str());
    // A memory this small is full within the start's own waits.
    if (!memory) {
      record(20);
      ASSERT_EQ(drain(), RES_OK);
    }
    // Frames on disk before the fault; the write case sets its file size limit from this.
    const auto kept_before = int64_t(stamps({file}).size());
    c.fault();
    int result = 0;
    if (memory) {
      // 200 frame periods against room for 64 frames.
      sim().fovasim_clock_advance_ns(200 * period_ns);  // overflows
      result = drain();
    } else if (std::strcmp(c.name, "write") == 0) {
      record(100);
      // Room for 30 more whole frames and 100 bytes of the next, so the write breaks off inside a
      // frame; the 100 frames recorded are sure to reach that point. The limit ends with this
      // branch, so the later drains and the manifest can be written.
      fova_test::FileSizeLimit disk(uint64_t(3 + (kept_before + 30) * frame + 100));
      result = drain();
    } else {
      // The fault is already armed and strikes during a transfer, so the drain must have frames to
      // move.
      record(20);
      result = drain();
    }
    EXPECT_EQ(result, c.code);
    json m = read_json(base + ".fova.json");
    check_files(m);
    ASSERT_EQ(m.at("losses").size(), 1u) << m.dump(2);
    const json &loss = m.at("losses")[0];
    EXPECT_EQ(loss.at("reason"), c.reason);
    EXPECT_TRUE(is_utc(loss.at("utc")));
    const auto kept = stamps({file});
    // after_frame is the zero-based index of the last frame kept: with 50 frames in the file it is
    // 49.
    EXPECT_EQ(loss.at("after_frame").get<int64_t>(), int64_t(kept.size()) - 1);
    if (c.counted) {
      // The gap in the stamps once the drains go on after it.
      ASSERT_EQ(drain(), RES_OK);
      fova_test::hold_camera(camera.get());
      ASSERT_EQ(drain(), RES_OK);
      const auto all = stamps({file});
      const auto after = size_t(loss.at("after_frame").get<int64_t>());
      ASSERT_GT(all.size(), after + 1);
      // Neighbouring stamps differ by 1 when nothing is missing. If 49 is followed by 80, then 80
      // - 49 - 1 = 30 frames were lost, or 30,720 bytes.
      const int64_t gap = int64_t(all[after + 1]) - int64_t(all[after]) - 1;
      EXPECT_EQ(loss.at("frames").get<int64_t>(), gap);
      EXPECT_EQ(loss.at("bytes").get<int64_t>(), gap * frame);
    } else {
      EXPECT_TRUE(loss.at("frames").is_null());
      EXPECT_TRUE(loss.at("bytes").is_null());
    }
    // A stop that succeeds completes the set, losses and all; a camera
    // that is gone cannot be stopped and leaves the set incomplete.
    const int stopped = FOVA_Stop_ContAcq(camera.get());
    m = read_json(base + ".fova.json");
    check_files(m);
    // Tests both directions: a stop that succeeds must complete the set, and one that fails must
    // not.
    EXPECT_EQ(m.at("complete"), stopped == RES_OK);
    EXPECT_TRUE(is_utc(m.at("stopped_utc")));
    if (std::strcmp(c.name, "unplugged") == 0) {
      EXPECT_EQ(stopped, RES_NO_DEVICE);
      // Only the last entry is checked, not the count, as the failed stop may add an entry of its
      // own.
      EXPECT_EQ(m.at("losses").back().at("reason"), "camera gone");
    } else {
      EXPECT_EQ(stopped, RES_OK);
      EXPECT_EQ(m.at("losses").size(), 1u);
    }
  }
}

// ---- A manifest that cannot be written -------------------------------------

TEST_F(Manifest, AManifestThatCannotBeWrittenCostsNoFrameAndIsWrittenLater) {
  start();
  // A folder in the manifest's place: it cannot be replaced.
  fs::remove("run.fova.json");
  fs::create_directory("run.fova.json");
  record(40);
  double moved = 0;
  expect_failure([&] { return FOVA_Get_Memory(camera.get(), &moved); }, RES_FILE_CREATE_FAILED,
                 "FOVA_Get_Memory");
  EXPECT_GT(moved, 0.0) << "what was written is told all the same";
  // This is the first drain of the set, so the file is the header plus exactly the bytes reported
  // as moved.
  EXPECT_EQ(int64_t(fs::file_size("run.fova")), 3 + int64_t(moved));
  const auto kept = stamps({"run.fova"});
  // Stamps start at 0 and rise by 1, so a stamp equal to its index at each place means no gap and
  // no repeat.
  for (size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i], i) << "no frame lost";

  // Once the way is free the next call writes it, with nothing new to drain.
  fs::remove("run.fova.json");
  fova_test::hold_camera(camera.get());
  // The first drain may still move frames recorded before the hold; the second is there for the
  // case with nothing new.
  ASSERT_EQ(drain(), RES_OK);
  ASSERT_EQ(drain(), RES_OK);
  json m = read_json("run.fova.json");
  check_files(m);
  EXPECT_EQ(m.at("frames").get<int64_t>(), int64_t(stamps({"run.fova"}).size()));
  // A manifest that could not be written is not a loss of frames and leaves no entry.
  EXPECT_EQ(m.at("losses"), json::array());

  // At the stop: reported, the set stays trimmed and whole; a second stop
  // writes the complete manifest.
  fs::remove("run.fova.json");
  fs::create_directory("run.fova.json");
  expect_failure([&] { return FOVA_Stop_ContAcq(camera.get()); }, RES_FILE_CREATE_FAILED,
                 "FOVA_Stop_ContAcq");
  // The failed stop must leave the folder in place, not clear it out of the way.
  EXPECT_TRUE(fs::is_directory("run.fova.json"));
  fs::remove("run.fova.json");
  ASSERT_EQ(FOVA_Stop_ContAcq(camera.get()), RES_OK);
  m = read_json("run.fova.json");
  check_files(m);
  EXPECT_EQ(m.at("complete"), true);
}

TEST_F(Manifest, AStartWhoseManifestCannotBeWrittenRecordsNothing) {
  fs::create_directory("blocked.fova.json");
  expect_failure([&] { return FOVA_Start_ContAcq(camera.get(), "blocked"); },
                 RES_FILE_CREATE_FAILED, "FOVA_Start_ContAcq");
  EXPECT_EQ(camera->cont_acq_active, 0);
  // Looks for this register write in the bus log; its absence shows that the failed start did not
  // get as far as issuing it.
  EXPECT_TRUE(only(bus_log(), {"set 0x00=0x0A06"}).empty()) << "the camera never ran";
  fs::remove("blocked.fova.json");
  // An earlier set's manifest never describes the files a start replaced.
  start("old");
  ASSERT_EQ(FOVA_Stop_ContAcq(camera.get()), RES_OK);
  // Without this the last check would prove nothing: the old manifest has to exist before the
  // failing start can be seen to remove it.
  ASSERT_TRUE(fs::exists("old.fova.json"));
  int result = 0;
  {
    fova_test::FileSizeLimit disk(100);  // room for the header, not the manifest
    // capture() keeps the expected error message out of the test output; the result comes out
    // through the reference.
    fova_test::capture([&] { result = FOVA_Start_ContAcq(camera.get(), "old"); });
  }
  EXPECT_EQ(result, RES_FILE_CREATE_FAILED);
  EXPECT_EQ(camera->cont_acq_active, 0);
  EXPECT_FALSE(fs::exists("old.fova.json"));
}

// ---- The correlation image file's description ------------------------------

struct CorrelationCase {
  const char *name;
  int32_t algorithm, lags;
  uint32_t frames, used;
  const char *method;
  int32_t n_lags;
  size_t unit_at;  // the lag that is one frame period
};

// Multi-tau uses all 200 frames, while the FFT uses 64 of 100, the largest power of two that fits.
// One frame period is the first multi-tau lag but the second FFT lag, hence unit_at 0 and 1.
const CorrelationCase correlation_cases[] = {
    {"multi-tau", 1, 2, 200, 200, "multi-tau", 24, 0},
    {"fft", 0, 16, 100, 64, "fft", 16, 1},
};

TEST_F(Manifest, ACorrelationFileIsDescribedBesideIt) {
  ASSERT_EQ(FOVA_Set_DeadTime(camera.get(), 250), RES_OK);
  for (const CorrelationCase &c : correlation_cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, c.frames, 1), RES_OK);
    ASSERT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
    ASSERT_EQ(FOVA_Get_Snap(camera.get()), RES_OK);
    ASSERT_EQ(FOVA_Set_Correlation_Mode(camera.get(), c.algorithm, c.lags, 1), RES_OK);
    fova_test::capture([&] { ASSERT_EQ(FOVA_Correlation_Img(camera.get()), RES_OK); });
    // Settings changed after the computation do not describe it.
    ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 3000, c.frames, 1), RES_OK);
    const std::string path = std::string(c.name) + ".bin";
    ASSERT_EQ(FOVA_Save_Correlation_Img(camera.get(), path.c_str()), RES_OK);

    const auto bytes = read_file(path);
    int32_t n_lags = 0;
    std::memcpy(&n_lags, bytes.data(), 4);
    ASSERT_EQ(n_lags, c.n_lags);
    // A 12-byte header, n_lags doubles for each of the 1024 pixels, then n_lags doubles of lag
    // times. With 16 lags: 12 + 8 * 16 * 1025 = 131,212 bytes.
    ASSERT_EQ(bytes.size(), size_t(12 + 8 * n_lags * (1024 + 1))) << "the layout stays";
    std::vector<double> tau(static_cast<size_t>(n_lags), 0.0);
    // The lag times come after all the pixel curves; with 16 lags they start at byte 12 + 131,072
    // = 131,084.
    std::memcpy(tau.data(), bytes.data() + 12 + 8 * n_lags * 1024, 8 * size_t(n_lags));

    const json d = read_json(path + ".json");
    EXPECT_EQ(d.at("format"), "fova-correlation");
    EXPECT_EQ(d.at("algorithm"), c.method);
    EXPECT_EQ(d.at("n_lags"), n_lags);
    EXPECT_EQ(d.at("frames"), c.frames);
    EXPECT_EQ(d.at("frames_used"), c.used);
    // The key changes with the method, so a description that used the other method's key would
    // throw here.
    EXPECT_EQ(d.at(c.algorithm == 1 ? "channels" : "lags"), c.lags);
    EXPECT_EQ(d.at("rows"), 32);
    EXPECT_EQ(d.at("cols"), 32);
    // Ties the description to the data file: the unit must equal the lag time stored there, and
    // the next line fixes both at one frame period of 40 us.
    EXPECT_DOUBLE_EQ(d.at("lag_unit_s").get<double>(), tau[c.unit_at]);
    EXPECT_DOUBLE_EQ(d.at("lag_unit_s").get<double>(), 2000 * 20e-9);
    EXPECT_DOUBLE_EQ(d.at("settings").at("applied").at("exposure_s").get<double>(), 2000 * 20e-9);
    EXPECT_EQ(d.at("settings").at("chosen").at("dead_time_ns"), 250);
    EXPECT_EQ(d.at("camera").at("simulated"), true);
    EXPECT_EQ(d.at("sdk_version"), "3.21");

    // The same settings object as a stream started with the same settings.
    ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, c.frames, 1), RES_OK);
    start(c.name);
    ASSERT_EQ(FOVA_Stop_ContAcq(camera.get()), RES_OK);
    EXPECT_EQ(read_json(std::string(c.name) + ".fova.json").at("settings"), d.at("settings"));
  }
}

TEST_F(Manifest, ACorrelationDescriptionThatCannotBeWrittenIsReported) {
  ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, 100, 1), RES_OK);
  ASSERT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
  ASSERT_EQ(FOVA_Get_Snap(camera.get()), RES_OK);
  ASSERT_EQ(FOVA_Set_Correlation_Mode(camera.get(), 1, 2, 1), RES_OK);
  // Computed once; both saves below write this same result, so the failed one must leave it
  // usable.
  ASSERT_EQ(FOVA_Correlation_Img(camera.get()), RES_OK);
  // A link in the description's place is neither followed nor replaced.
  fova_test::write_file("victim", {'k'});
  fs::create_symlink("victim", "c.bin.json");
  expect_failure([&] { return FOVA_Save_Correlation_Img(camera.get(), "c.bin"); },
                 RES_FILE_CREATE_FAILED, "FOVA_Save_Correlation_Img");
  // The link must still be a link and its target still hold its one byte, which rules out both
  // replacing the link and writing through it.
  EXPECT_TRUE(fs::is_symlink("c.bin.json"));
  EXPECT_EQ(read_file("victim"), std::vector<uint8_t>{'k'});
  // Removes the link itself, not the file it points to, and so clears the path for the save that
  // must succeed.
  fs::remove("c.bin.json");
  ASSERT_EQ(FOVA_Save_Correlation_Img(camera.get(), "c.bin"), RES_OK);
  EXPECT_EQ(read_json("c.bin.json").at("algorithm"), "multi-tau");
}

}  // namespace
