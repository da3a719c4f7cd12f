// Continuous acquisition into ".fova" stream files: the file set and its
// names, the drain in whole blocks and a remainder, the roll-over rule, the
// trim at stop, the reader, and every failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "FOVA_SDK.h"
#include "support/camera_fixture.h"
#include "support/files.h"

namespace {

using fova_test::bus_log;
using fova_test::only;
using fova_test::read_file;
using fova_test::sim;
using fova_test::stamp_at;
namespace fs = std::filesystem;

// The size of one bulk read, 8388608 bytes. With 1024-byte frames it holds exactly 8192 of them,
// so block limits and frame limits coincide unless a test changes the frame size.
constexpr int64_t block = 8 << 20;
constexpr int64_t period_ns = 40000;  // exposure 2000 x 20 ns

class Stream : public fova_test::CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    // The stamp scene makes each frame carry a running number, which expect_consecutive reads
    // back.
    sim().fovasim_set_scene(0, FOVASIM_SCENE_STAMP, 3.0e6, 0, 0);
    ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, 10, 1), RES_OK);
  }
  void start(const char *path = "run", bool depth16 = false) {
    // Depth has no setting of its own here: dead-time correction selects it. It is set either way,
    // so a second start in one test does not inherit the first one's depth, and it comes before
    // the start, which writes the depth into the header.
    FOVA_Set_DeadTime_Correction(camera.get(), depth16 ? 1 : 0);
    ASSERT_EQ(FOVA_Start_ContAcq(camera.get(), path), RES_OK);
  }
  // Lets the camera record until exactly `bytes` wait in its memory.
  void record_until(uint64_t bytes) {
    while (sim().fovasim_memory_bytes(0) < bytes) sim().fovasim_clock_advance_ns(period_ns);
    // Fails if the memory already held more than `bytes`, or if whole frames do not add up to it:
    // the loop steps one exposure at a time and can pass the target.
    ASSERT_EQ(sim().fovasim_memory_bytes(0), bytes);
  }
  // Holds the camera, so that what waits in its memory stays as it is.
  uint64_t hold() {
    fova_test::hold_camera(camera.get());
    // Read after the hold, so the count cannot grow any more; tests use it as the exact size of
    // the next drain.
    return sim().fovasim_memory_bytes(0);
  }
  // Lets a held camera record again (a new acquisition: stamps restart).
  void resume() {
    // Sent straight over the link instead of through FOVA_Start_ContAcq, which would begin a new
    // file set. The file number and byte count of the running set carry on.
    FOVA_Interface_SendCommands(link, static_cast<uint16_t>(get_Command(camera.get(), 0x0806)));
  }
  // Puts the camera on a link whose acquisition buffer holds `bytes`, for
  // the rest of the test.
  void use_buffer_of(int32_t bytes) {
    // The buffer size is passed as half the byte count: 2 * block + 8192 = 16785408 bytes becomes
    // 8392704.
    small_link_.reset(FOVA_Interface_constr("fova.bit", bytes / 2, ""));
    ASSERT_NE(small_link_, nullptr);
    // Keeps the fixture's link for TearDown. Call this at most once in a test: a second call would
    // keep the first small link, already destroyed by the reset, as the one to restore.
    own_link_ = std::exchange(camera->link, small_link_.get());
    // The same values as in SetUp, which went out over the fixture's link; the new link needs them
    // too.
    FOVA_Set_Camera_Par(camera.get(), 2000, 10, 1);
  }
  void TearDown() override {
    // small_link_ belongs to this class and is destroyed before the base class's members, so the
    // camera must have its own link back by then.
    if (own_link_ != nullptr) camera->link = own_link_;
  }
  int drain(double &moved) { return FOVA_Get_Memory(camera.get(), &moved); }
  double drain() {
    // Starts at a value no drain yields, so an output left unwritten differs from an honest 0.
    double moved = -1;
    EXPECT_EQ(drain(moved), RES_OK);
    return moved;
  }
  // Every frame of the files, in order, carries the next stamp.
  static void expect_consecutive(const std::vector<std::string> &files, size_t frame,
                                 uint32_t first = 0) {
    // The count runs on from file to file, so a frame lost or repeated where one file ends and the
    // next begins shows up as a wrong stamp.
    uint32_t next = first;
    for (const std::string &name : files) {
      const auto bytes = read_file(name);
      // Must come before the next check: the sizes are unsigned, and fewer than 3 bytes would wrap
      // round in the subtraction.
      ASSERT_GE(bytes.size(), 3u) << name;
      ASSERT_EQ((bytes.size() - 3) % frame, 0u) << name << " ends inside a frame";
      for (size_t at = 3; at < bytes.size(); at += frame)
        ASSERT_EQ(stamp_at(bytes.data() + at), next++) << name;
    }
  }

 private:
  fova_test::Link small_link_;
  // Null as long as the test has not swapped links; TearDown relies on that.
  FOVA_Interface *own_link_ = nullptr;
};

TEST_F(Stream, StartWritesTheHeaderAndStartsTheCamera) {
  start("run");
  EXPECT_EQ(camera->cont_acq_active, 1);
  EXPECT_STREQ(camera->stream_base_path, "run");
  EXPECT_STREQ(camera->stream_path, "run.fova");
  EXPECT_EQ(camera->stream_file_index, 1);
  EXPECT_EQ(camera->stream_bytes, 3);
  EXPECT_EQ(camera->stream_file, nullptr) << "no file stays open between calls";
  EXPECT_EQ(read_file("run.fova"), (std::vector<uint8_t>{32, 32, 8}));
  EXPECT_EQ(only(bus_log(), {"set 0x00="}),
            (std::vector<std::string>{"set 0x00=0x0200/0x0200", "set 0x00=0x1000/0x1000",
                                      "set 0x00=0x0000/0x1000", "set 0x00=0x0A07/0xF9FF",
                                      "set 0x00=0x0A06/0xF9FF"}));
  // The bit depth is the camera's at the start: 16 with dead-time correction.
  start("run16", true);
  EXPECT_EQ(read_file("run16.fova"), (std::vector<uint8_t>{32, 32, 16}));
}

TEST_F(Stream, DrainsBelowOneBlockInTheRemainder) {
  start();
  double moved = 0;
  const uint64_t waiting = sim().fovasim_memory_bytes(0);
  ASSERT_GT(waiting, 0u);
  ASSERT_LT(waiting, uint64_t(block));
  // Cleared just before the drain, so the "out" lines compared below belong to this call alone.
  sim().fovasim_trace_clear();
  ASSERT_EQ(drain(moved), RES_OK);
  EXPECT_EQ(moved, double(waiting));
  EXPECT_EQ(only(bus_log(), {"out "}),
            (std::vector<std::string>{"out 0xA1 1024 " + std::to_string(waiting)}));
  EXPECT_EQ(fs::file_size("run.fova"), 3 + waiting);
  EXPECT_EQ(camera->stream_bytes, int64_t(3 + waiting));
  expect_consecutive({"run.fova"}, 1024);
}

TEST_F(Stream, ExactBlocksLeaveAnEmptyRemainder) {
  start();
  drain();
  for (int k : {1, 2}) {
    record_until(uint64_t(k) * block);
    sim().fovasim_trace_clear();
    EXPECT_EQ(drain(), double(k * block));
    // k full-block reads and nothing after them: two reads for 16777216 bytes.
    std::vector<std::string> reads(k, "out 0xA1 1024 8388608");
    EXPECT_EQ(only(bus_log(), {"out "}), reads) << "no remainder read of 0 bytes";
  }
  expect_consecutive({"run.fova"}, 1024);
}

TEST_F(Stream, AnEmptyMemoryWritesNothing) {
  start();
  drain();
  hold();  // nothing more is recorded
  // Takes what was recorded between the first drain and the hold. Only after this is the memory
  // certain to be empty for the call under test.
  drain();
  const auto size = fs::file_size("run.fova");
  double moved = -1;
  ASSERT_EQ(drain(moved), RES_OK);
  EXPECT_EQ(moved, 0.0);
  EXPECT_EQ(fs::file_size("run.fova"), size);
}

TEST_F(Stream, DrainRefusedBeforeStartAndAfterStop) {
  double moved = 0;
  expect_failure([&] { return drain(moved); }, RES_INVALID_OPERATION, "FOVA_Get_Memory");
  start();
  EXPECT_EQ(FOVA_Stop_ContAcq(camera.get()), RES_OK);
  EXPECT_EQ(camera->cont_acq_active, 0);
  expect_failure([&] { return drain(moved); }, RES_INVALID_OPERATION, "FOVA_Get_Memory");
  // The acquisition is stopped here, yet the null pointer is what gets reported: arguments are
  // checked before the state.
  expect_failure([&] { return FOVA_Get_Memory(camera.get(), nullptr); }, RES_NULL_POINTER,
                 "FOVA_Get_Memory");
  expect_failure([&] { return FOVA_Get_Memory(nullptr, &moved); }, RES_NULL_POINTER,
                 "FOVA_Get_Memory");
}

TEST_F(Stream, DrainingOverwritesTheSnap) {
  ASSERT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
  ASSERT_EQ(FOVA_Get_Snap(camera.get()), RES_OK);
  start();
  drain();
  // The drain withdraws the snap taken above, so saving it is refused from then on.
  EXPECT_EQ(camera->snap_valid, 0);
  expect_failure([&] { return FOVA_Save_Img_Disk(camera.get(), 1, 1, "x.raw", 0); },
                 RES_INVALID_OPERATION, "FOVA_Save_Img_Disk");
}

// The roll-over rule, on the bytes the record counts (the tests pretend the
// file already holds nearly 1 GiB of whole frames).
struct RollCase {
  // Also becomes the test's name in INSTANTIATE_TEST_SUITE_P, so it must be unique and made of
  // letters, digits or underscores.
  const char *base;
  bool depth16;
  uint16_t rows, columns;  // sub-array from row 1, column 1
};

class RollOver : public Stream, public testing::WithParamInterface<RollCase> {
 protected:
  int64_t frame() const {
    return int64_t{GetParam().rows} * GetParam().columns * (GetParam().depth16 ? 2 : 1);
  }
  void start_case(const std::string &base) {
    const RollCase &c = GetParam();
    // The sub-array has to be applied before the start, so that the recorded frames have the size
    // frame() computes.
    FOVA_Set_Camera_SubArray(camera.get(), 1, c.rows, 1, c.columns);
    FOVA_Apply_settings(camera.get());
    start(base.c_str(), c.depth16);
  }
};

TEST_P(RollOver, ClosesTheFileAtTheLastWholeFrameWithin1GiB) {
  start_case(GetParam().base);
  const auto chunk = int64_t(hold());
  ASSERT_EQ(chunk % frame(), 0);
  // Straddle the limit: half the chunk fits.
  const int64_t limit_frames = 1073741821 / frame();
  // For full8, 1073741821 / 1024 gives 1048575 whole frames. A chunk of 100 frames would start at
  // 3 + 1048525 * 1024, so 50 frames fill this file and 50 go to the next.
  const int64_t before = 3 + (limit_frames - chunk / frame() / 2) * frame();
  camera->stream_bytes = before;
  // The real file is tiny while stream_bytes claims almost 1 GiB, so what the drain added has to
  // be measured as growth.
  const auto first_size = int64_t(fs::file_size(std::string(GetParam().base) + ".fova"));
  EXPECT_EQ(drain(), double(chunk));
  EXPECT_EQ(camera->stream_file_index, 2);
  const int64_t kept = int64_t(fs::file_size(std::string(GetParam().base) + ".fova")) - first_size;
  // The pretended start plus the real growth must land on the last whole frame: 3 + 1048575 * 1024
  // = 1073740803 for full8.
  EXPECT_EQ(before + kept, 3 + limit_frames * frame());
  const auto next = read_file(std::string(GetParam().base) + "2.fova");
  ASSERT_EQ(int64_t(next.size()), 3 + chunk - kept);
  EXPECT_EQ(next[2], GetParam().depth16 ? 16 : 8) << "every file carries the header";
  EXPECT_EQ(camera->stream_bytes, int64_t(next.size()));
  // Not a frame lost, doubled or torn across the split.
  expect_consecutive(
      {std::string(GetParam().base) + ".fova", std::string(GetParam().base) + "2.fova"},
      size_t(frame()));
}

const RollCase roll_cases[] = {
    {"full8", false, 32, 32},
    {"full16", true, 32, 32},
    // Frames of 12 bytes divide 2^30 - 4: a file can end at exactly 2^30 - 1.
    {"small8", false, 3, 4},
    {"small16", true, 2, 3},
};
INSTANTIATE_TEST_SUITE_P(Cases, RollOver, testing::ValuesIn(roll_cases),
                         [](const auto &info) { return std::string(info.param.base); });

TEST_P(RollOver, AChunkThatEndsTheFileAtExactly1GiBLessOneStaysInIt) {
  // Holds for the 12-byte frames only, 89478485 of them. Frames of 1024 and 2048 bytes leave a
  // rest, so those cases are skipped.
  if (1073741820 % frame() != 0) GTEST_SKIP() << "no whole number of frames ends there";
  const std::string base = std::string(GetParam().base) + "_exact";
  start_case(base);
  const auto chunk = int64_t(hold());
  camera->stream_bytes = 1073741823 - chunk;
  EXPECT_EQ(drain(), double(chunk));
  EXPECT_EQ(camera->stream_file_index, 1);
  EXPECT_EQ(camera->stream_bytes, 1073741823);
  EXPECT_FALSE(fs::exists(base + "2.fova"));
  // One frame more and the chunk starts the next file.
  resume();
  const auto second = int64_t(hold());
  // Now the chunk would end one frame too far, at 1073741823 + 12 = 1073741835, and a second file
  // is needed.
  camera->stream_bytes = 1073741823 - second + frame();
  EXPECT_EQ(drain(), double(second));
  EXPECT_EQ(camera->stream_file_index, 2);
}

TEST_F(Stream, NamesOfTheFileSet) {
  start("run");
  hold();
  // No further frame fits after this count, so the next drain must roll over. The drain sets the
  // count back for the new file, which is why it is forced again below.
  camera->stream_bytes = 1073741823;
  drain();
  // A roll-over needs bytes to write, and the held memory has just been emptied.
  resume();
  hold();
  camera->stream_bytes = 1073741823;
  drain();
  EXPECT_TRUE(fs::exists("run.fova"));
  EXPECT_TRUE(fs::exists("run2.fova"));
  EXPECT_TRUE(fs::exists("run3.fova"));
  EXPECT_FALSE(fs::exists("run1.fova"));
  EXPECT_STREQ(camera->stream_path, "run3.fova");
}

TEST_F(Stream, StopTrimsTheLastFileToWholeFrames) {
  start();
  drain();
  const auto size = fs::file_size("run.fova");
  auto bytes = read_file("run.fova");
  // 17 bytes are less than one 1024-byte frame, so the trim must remove exactly these.
  bytes.resize(bytes.size() + 17, 0x55);
  fova_test::write_file("run.fova", bytes);
  EXPECT_EQ(FOVA_Stop_ContAcq(camera.get()), RES_OK);
  EXPECT_EQ(fs::file_size("run.fova"), size);
  EXPECT_EQ(camera->cont_acq_active, 0);
  EXPECT_EQ(camera->live_mode, 0);

  // A file holding only the header stays at 3 bytes.
  start("empty");
  EXPECT_EQ(FOVA_Stop_ContAcq(camera.get()), RES_OK);
  // Stopping does not drain: frames recorded since the start are still in the camera's memory and
  // do not reach the file.
  EXPECT_EQ(fs::file_size("empty.fova"), 3u);
}

TEST_F(Stream, StopWithoutStartFailsAfterStoppingTheCamera) {
  expect_failure([&] { return FOVA_Stop_ContAcq(camera.get()); }, RES_FILE_CREATE_FAILED,
                 "FOVA_Stop_ContAcq");
  // Both command words go out although the call fails: the camera is stopped before the absence of
  // a file is noticed.
  EXPECT_EQ(only(bus_log(), {"set 0x00=0x0A"}),
            (std::vector<std::string>{"set 0x00=0x0A0F/0xF9FF", "set 0x00=0x0A0E/0xF9FF"}));
  expect_failure([&] { return FOVA_Stop_ContAcq(nullptr); }, RES_NULL_POINTER, "FOVA_Stop_ContAcq");
}

TEST_F(Stream, StartRefusesWhatItCannotNameOrCreate) {
  expect_failure([&] { return FOVA_Start_ContAcq(camera.get(), nullptr); }, RES_NULL_POINTER,
                 "FOVA_Start_ContAcq");
  // One character over the longest base accepted, 240.
  const std::string long_path(241, 'a');
  expect_failure([&] { return FOVA_Start_ContAcq(camera.get(), long_path.c_str()); },
                 RES_OUT_OF_RANGE, "FOVA_Start_ContAcq");
  EXPECT_TRUE(bus_log().empty()) << "nothing sent";
  expect_failure([&] { return FOVA_Start_ContAcq(camera.get(), "no-such-dir/run"); },
                 RES_FILE_CREATE_FAILED, "FOVA_Start_ContAcq");
  // The file is created before the camera is told to record, so a bad directory leaves no
  // acquisition running.
  EXPECT_TRUE(only(bus_log(), {"set 0x00=0x0A"}).empty()) << "no command word sent";
  EXPECT_EQ(camera->cont_acq_active, 0);
}

TEST_F(Stream, TheLongestBaseNamesEveryFileUpToTheLargestNumber) {
  fs::create_directory("dd");
  const std::string path = "dd/" + std::string(237, 'a');  // 240 characters
  start(path.c_str());
  hold();
  // The file number is 32 bits: its last value is the longest name.
  camera->stream_file_index = 2147483646;
  camera->stream_bytes = 1073741823;
  drain();
  EXPECT_EQ(camera->stream_file_index, 2147483647);
  // 240 characters of base, 10 digits and 5 for ".fova".
  EXPECT_EQ(std::strlen(camera->stream_path), 255u);
  EXPECT_TRUE(fs::exists(path + "2147483647.fova"));
}

TEST_F(Stream, AFailingDiskIsReportedAndKeepsWhatWasWritten) {
  start();
  // More must be waiting than the limit below lets through, or the write would not fail.
  ASSERT_GT(hold(), 60u * 1024u);
  double moved = 0;
  int result = 0;
  {
    // Room for the header, 50 whole frames and 100 bytes of the 51st, which the trim has to cut
    // off. The inner scope lifts the limit before the files are checked.
    fova_test::FileSizeLimit limit(3 + 50 * 1024 + 100);
    result = drain(moved);
  }
  EXPECT_EQ(result, RES_FILE_CREATE_FAILED);
  EXPECT_EQ(camera->stream_file, nullptr);
  // What reached the disk is the stream in order, cut back to its last
  // whole frame before the call returned.
  EXPECT_EQ(fs::file_size("run.fova"), 3u + 50u * 1024u);
  EXPECT_EQ(camera->stream_bytes, int64_t(3 + 50 * 1024));
  expect_consecutive({"run.fova"}, 1024);
  EXPECT_EQ(FOVA_Stop_ContAcq(camera.get()), RES_OK);
  EXPECT_EQ(fs::file_size("run.fova"), 3u + 50u * 1024u);
}

TEST_F(Stream, AFullCameraMemoryIsReportedAndTheFramesReadAreKept) {
  // Room for 64 frames of 1024 bytes, against 100 exposures below.
  sim().fovasim_set_memory_size(0, 64 * 1024);
  start();
  sim().fovasim_clock_advance_ns(100 * period_ns);  // overflows: frames are lost
  double moved = 0;
  expect_failure([&] { return drain(moved); }, RES_MEMORY_FULL, "FOVA_Get_Memory");
  const auto bytes = read_file("run.fova");
  ASSERT_GT(bytes.size(), 3u + 60u * 1024u);
  // The oldest frames survive an overflow; the drain writes them and still returns the error.
  EXPECT_EQ(stamp_at(bytes.data() + 3), 0u);
  EXPECT_EQ((bytes.size() - 3) % 1024, 0u);
}

TEST_F(Stream, MoreBlocksThanTheBufferHoldsAreDrainedOverSeveralCalls) {
  use_buffer_of(2 * block + 8192);  // two blocks and a bit
  start("small");
  drain();
  // The target is no multiple of 1024, so record_until's exact check cannot be used; a little over
  // three blocks is enough.
  while (sim().fovasim_memory_bytes(0) < uint64_t(3 * block + 5000)) {
    sim().fovasim_clock_advance_ns(period_ns);
  }
  const uint64_t waiting = hold();  // nothing more recorded
  EXPECT_EQ(drain(), double(2 * block)) << "two whole blocks, the remainder left for later";
  // One block and the rest now fit the buffer together, so a single call empties the memory.
  EXPECT_EQ(drain(), double(waiting - 2 * block));
  EXPECT_EQ(sim().fovasim_memory_bytes(0), 0u);
  expect_consecutive({"small.fova"}, 1024);
}

// A drain of whole blocks alone can end inside a frame. When that frame
// would not fit the file, the file ends at its last whole frame and the
// frame begins the next one, never split across the two.
TEST_F(Stream, AChunkEndingInsideAFrameRollsOverAtTheLastWholeFrame) {
  use_buffer_of(block + 8192);  // one block and a bit
  ASSERT_EQ(FOVA_Set_Camera_SubArray(camera.get(), 1, 32, 1, 31), RES_OK);
  start("mid", true);
  // 1984 bytes: 4228 frames take 8388352 of the block's 8388608 bytes, leaving 256.
  constexpr int64_t frame = 32 * 31 * 2;  // a block ends 256 bytes into one
  while (sim().fovasim_memory_bytes(0) < uint64_t(2 * block + 5000)) {
    sim().fovasim_clock_advance_ns(period_ns);
  }
  hold();
  const int64_t file_end = 3 + 1073741821 / frame * frame;
  // Without the block the count still stands on a frame limit, 4228 frames before file_end; with
  // it, the count would be 256 bytes past.
  camera->stream_bytes = file_end + block % frame - block;  // the block ends past it
  EXPECT_EQ(drain(), double(block));
  EXPECT_EQ(camera->stream_file_index, 2);
  // The new file holds its header and the 256 bytes of the begun frame, 259 in all; the next drain
  // supplies the rest of that frame.
  EXPECT_EQ(camera->stream_bytes, 3 + block % frame);
  drain();
  ASSERT_EQ(FOVA_Stop_ContAcq(camera.get()), RES_OK);
  expect_consecutive({"mid.fova", "mid2.fova"}, frame);
}

class Reader : public fova_test::SimTest {
 protected:
  // Sized for the largest frame, 32 x 32, and filled with a marker that shows which elements a
  // read has touched.
  std::vector<uint16_t> pixels = std::vector<uint16_t>(1024, 0xBEEF);
  uint16_t dims[2] = {0, 0};
  int read(const char *path, int32_t frame) {
    return FOVA_ReadFOVAFileFormatImage(path, frame, pixels.data(), dims);
  }
};

TEST_F(Reader, ReadsFramesOfEitherDepth) {
  std::vector<uint8_t> file{2, 3, 8, 1, 2, 3, 4, 5, 6, 255, 254, 253, 252, 251, 250};
  fova_test::write_file("eight.fova", file);
  // Frames count from 1: the second 6-byte frame starts at offset 3 + 6 = 9.
  ASSERT_EQ(read("eight.fova", 2), RES_OK);
  EXPECT_EQ(dims[0], 2);
  EXPECT_EQ(dims[1], 3);
  // Compares one element beyond the frame's six; the marker there shows that the read stops at the
  // frame's end.
  EXPECT_EQ(std::vector<uint16_t>(pixels.begin(), pixels.begin() + 7),
            (std::vector<uint16_t>{255, 254, 253, 252, 251, 250, 0xBEEF}));
  fova_test::write_file("sixteen.fova", {1, 2, 16, 0x34, 0x12, 0xFF, 0xFF});
  ASSERT_EQ(read("sixteen.fova", 1), RES_OK);
  // The low byte comes first in the file: 0x34, 0x12 reads as 0x1234.
  EXPECT_EQ(pixels[0], 0x1234);
  EXPECT_EQ(pixels[1], 0xFFFF);
}

TEST_F(Reader, RefusesWhatIsNotAWholeFrameOfASensibleFile) {
  // Eight data bytes make two 2 x 2 frames, so frame 3 is the first one past the end.
  fova_test::write_file("eight.fova", {2, 2, 8, 1, 2, 3, 4, 5, 6, 7, 8});
  fova_test::write_file("short.fova", {2, 2});
  fova_test::write_file("zero.fova", {0, 2, 8, 1, 2});
  fova_test::write_file("wide.fova", std::vector<uint8_t>(3 + 33 * 33, 33));
  const std::vector<std::pair<const char *, int32_t>> cases{
      {"missing.fova", 1}, {"short.fova", 1},  {"zero.fova", 1},  {"wide.fova", 1},
      {"eight.fova", 0},   {"eight.fova", -1}, {"eight.fova", 3}, {"eight.fova", 2147483647},
  };
  for (const auto &[path, frame] : cases) {
    // Refilled for each case, so a write by one case cannot be mistaken for a write by the next.
    std::fill(pixels.begin(), pixels.end(), 0xBEEF);
    int result = 0;
    const auto printed = fova_test::capture([&] { result = read(path, frame); });
    EXPECT_EQ(result, RES_FILE_READ_FAILED) << path << " " << frame;
    EXPECT_EQ(printed.out, "(ERROR) FOVA_ReadFOVAFileFormatImage: Unable to read a file.\n");
    EXPECT_EQ(pixels[0], 0xBEEF) << "nothing written for " << path;
  }
  // The header is reported even when the frame then fails.
  read("eight.fova", 3);
  EXPECT_EQ(dims[0], 2);
  EXPECT_EQ(FOVA_ReadFOVAFileFormatImage(nullptr, 1, pixels.data(), dims), RES_NULL_POINTER);
  EXPECT_EQ(FOVA_ReadFOVAFileFormatImage("eight.fova", 1, nullptr, dims), RES_NULL_POINTER);
  EXPECT_EQ(FOVA_ReadFOVAFileFormatImage("eight.fova", 1, pixels.data(), nullptr),
            RES_NULL_POINTER);
}

}  // namespace
