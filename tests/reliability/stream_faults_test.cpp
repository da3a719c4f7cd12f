// A stream set is whole frames whatever fails, and no file the SDK writes is
// torn, written through a planted link or made up anew: a disk that fills
// mid-stream and is freed again, a stream file moved away or replaced, links
// and FIFOs planted at the paths, a base path too long for the set's names,
// settings changed under a running stream, exports that fail. The stamp
// scene numbers every frame, so the files show each frame lost, torn or out
// of place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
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
using fova_test::write_file;
namespace fs = std::filesystem;

constexpr int64_t block = 8 << 20;
constexpr int64_t period_ns = 40000;  // exposure 2000 x 20 ns
// Frames the roll-over keeps in a 2^30-byte file: the tests pretend a file
// holds nearly that many (the record counts the bytes, the disk need not).
constexpr int64_t roll_limit = 1073741821;

class StreamFaults : public fova_test::CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    sim().fovasim_set_scene(0, FOVASIM_SCENE_STAMP, 3.0e6, 0, 0);
    ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, 10, 1), RES_OK);
  }

  // A stream of a sub-array from row 1, column 1.
  void start(const char *path, uint16_t rows = 32, uint16_t columns = 32, bool depth16 = false) {
    ASSERT_EQ(FOVA_Set_Camera_SubArray(camera.get(), 1, rows, 1, columns), RES_OK);
    ASSERT_EQ(FOVA_Set_DeadTime_Correction(camera.get(), depth16 ? 1 : 0), RES_OK);
    frame_ = int64_t{rows} * columns * (depth16 ? 2 : 1);
    word_ = static_cast<uint16_t>(get_Command(camera.get(), 0x0806));
    ASSERT_EQ(FOVA_Start_ContAcq(camera.get(), path), RES_OK);
  }
  // Lets the camera record until at least `bytes` wait in its memory.
  void record(uint64_t bytes) {
    while (sim().fovasim_memory_bytes(0) < bytes) {
      const uint64_t missing = bytes - sim().fovasim_memory_bytes(0);
      sim().fovasim_clock_advance_ns(int64_t(missing / uint64_t(frame_) + 1) * period_ns);
    }
  }
  // Holds the camera through the link, so its memory keeps what it has.
  void hold() { FOVA_Interface_SendCommands(link, word_ | 1); }
  int drain() {
    double moved = 0;
    return FOVA_Get_Memory(camera.get(), &moved);
  }

  // The stamps of the files in order; each file is header and whole frames.
  std::vector<uint32_t> stamps(const std::vector<std::string> &files) const {
    for (const std::string &name : files) {
      const auto bytes = read_file(name);
      EXPECT_GE(bytes.size(), 3u) << name;
      if (bytes.size() >= 3) {
        EXPECT_EQ(int64_t(bytes.size() - 3) % frame_, 0) << name << " ends inside a frame";
      }
    }
    return fova_test::stamps_in(files, size_t(frame_));
  }
  // Consecutive stamps 0 ... first_lost - 1, then resumed ... last.
  static void expect_one_gap(const std::vector<uint32_t> &got, uint32_t first_lost,
                             uint32_t resumed, uint32_t last) {
    ASSERT_LT(first_lost, resumed);
    std::vector<uint32_t> expected;
    for (uint32_t s = 0; s < first_lost; ++s) expected.push_back(s);
    for (uint32_t s = resumed; s <= last; ++s) expected.push_back(s);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(got, expected);
  }
  static std::vector<std::string> listing(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  int64_t frame_ = 1024;
  uint16_t word_ = 0;
};

// ---- A small disk fills mid-stream and is freed again --------------------

struct DiskCase {
  const char *name;
  uint16_t rows, columns;
  bool depth16;
  int64_t waiting;  // bytes in the camera at the failing drain
  int64_t limit;    // the disk's room for the file
};

// Frames of 12 and 30 bytes do not divide a block: a loss inside a block
// leaves the remainder in the camera starting inside a frame, and the next
// drain must find the camera's next frame start.
const DiskCase disk_cases[] = {
    {"remainder8", 32, 32, false, 100 * 1024, 3 + 50 * 1024 + 100},
    {"remainder16", 32, 32, true, 60 * 2048, 3 + 20 * 2048 + 7},
    {"block12", 3, 4, false, block + 1200, 3 + 1000 * 12 + 5},
    {"block30", 3, 5, true, 2 * block + 3000, 3 + 777 * 30 + 29},
};

TEST_F(StreamFaults, AFullDiskLosesWholeFramesAndTheSetGoesOnAfterIt) {
  for (const DiskCase &c : disk_cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string(c.name) + ".fova";
    start(c.name, c.rows, c.columns, c.depth16);
    record(uint64_t(c.waiting));
    const auto level = int64_t(sim().fovasim_memory_bytes(0));
    // Taken by the failing drain: everything below a block; else the whole
    // blocks, whose write fails, and the remainder stays in the camera.
    const int64_t taken = level < block ? level : level / block * block;
    int result = 0;
    {
      fova_test::FileSizeLimit disk(uint64_t(c.limit));
      result = drain();
    }
    EXPECT_EQ(result, RES_FILE_CREATE_FAILED);
    const int64_t kept = (c.limit - 3) / frame_;
    EXPECT_EQ(int64_t(fs::file_size(file)), 3 + kept * frame_) << "cut back before returning";
    EXPECT_EQ(camera->stream_bytes, 3 + kept * frame_);

    // Room again: the drains go on, the camera recording all the while.
    EXPECT_EQ(drain(), RES_OK);
    record(sim().fovasim_memory_bytes(0) + uint64_t(50 * frame_));
    EXPECT_EQ(drain(), RES_OK);
    hold();
    EXPECT_EQ(drain(), RES_OK);
    ASSERT_EQ(sim().fovasim_memory_bytes(0), 0u);
    const auto recorded = uint32_t(sim().fovasim_frames_recorded(0));
    ASSERT_EQ(FOVA_Stop_ContAcq(camera.get()), RES_OK);
    // The first frame after the loss is the first to start after the
    // bytes the failing drain took.
    expect_one_gap(stamps({file}), uint32_t(kept), uint32_t((taken + frame_ - 1) / frame_),
                   recorded - 1);
  }
}

// ---- The stream's file is not the one the stream made --------------------

struct MovedCase {
  const char *name;
  std::function<void(const std::string &path)> act;
  bool something_at_path;  // afterwards, and left as it was by the SDK
};

const MovedCase moved_cases[] = {
    {"moved", [](const std::string &p) { fs::rename(p, p + ".away"); }, false},
    {"removed", [](const std::string &p) { fs::copy_file(p, p + ".away"), fs::remove(p); }, false},
    {"replaced by another file",
     [](const std::string &p) {
       fs::rename(p, p + ".away");
       write_file(p, {32, 32, 8, 1, 2, 3});
     },
     true},
    {"replaced by a link to it",
     [](const std::string &p) {
       fs::rename(p, p + ".away");
       fs::create_symlink(fs::path(p).filename().string() + ".away", p);
     },
     true},
};

TEST_F(StreamFaults, ADrainOrStopNeverWritesAFileTheStreamDidNotMake) {
  for (const MovedCase &c : moved_cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("moved");
    fs::create_directory("moved");
    const std::string path = "moved/run.fova";
    start("moved/run");
    record(uint64_t(20 * frame_));
    ASSERT_EQ(drain(), RES_OK);
    c.act(path);
    const auto away = read_file(path + ".away");
    const auto at_path = c.something_at_path ? read_file(path) : std::vector<uint8_t>{};
    const auto names = listing("moved");
    const uint64_t waiting = sim().fovasim_memory_bytes(0);
    sim().fovasim_trace_clear();

    double moved = 0;
    expect_failure([&] { return FOVA_Get_Memory(camera.get(), &moved); }, RES_FILE_CREATE_FAILED,
                   "FOVA_Get_Memory");
    EXPECT_TRUE(only(bus_log(), {"out "}).empty()) << "nothing taken out of the camera";
    EXPECT_GE(sim().fovasim_memory_bytes(0), waiting);
    expect_failure([&] { return FOVA_Stop_ContAcq(camera.get()); }, RES_FILE_CREATE_FAILED,
                   "FOVA_Stop_ContAcq");
    EXPECT_EQ(listing("moved"), names) << "no file made";
    EXPECT_EQ(fs::exists(fs::symlink_status(path)), c.something_at_path);
    if (c.something_at_path) {
      EXPECT_EQ(read_file(path), at_path);
    }
    EXPECT_EQ(read_file(path + ".away"), away) << "the stream's own file untouched";
    EXPECT_EQ(stamps({path + ".away"}).size(), size_t(away.size() - 3) / size_t(frame_));
  }
}

// ---- Links and other files planted at the stream's paths -----------------

TEST_F(StreamFaults, AStreamIsNeverWrittenThroughALinkOrIntoAFifo) {
  const std::vector<uint8_t> victim{'k', 'e', 'e', 'p'};
  write_file("victim", victim);
  fs::create_symlink("victim", "linked.fova");
  ASSERT_EQ(mkfifo("fifo.fova", 0600), 0);
  for (const char *base : {"linked", "fifo"}) {
    SCOPED_TRACE(base);
    sim().fovasim_trace_clear();
    // A FIFO with no reader would block an ordinary open for good.
    expect_failure([&] { return FOVA_Start_ContAcq(camera.get(), base); }, RES_FILE_CREATE_FAILED,
                   "FOVA_Start_ContAcq");
    EXPECT_TRUE(only(bus_log(), {"set 0x00=0x0A"}).empty()) << "no command word sent";
    EXPECT_EQ(camera->cont_acq_active, 0);
  }
  EXPECT_TRUE(fs::is_symlink("linked.fova"));
  EXPECT_EQ(read_file("victim"), victim);

  // At the roll-over name: refused, and the next file of the set is made
  // once the link is gone; the frames of the refused chunk are lost whole.
  fs::create_symlink("victim", "run2.fova");
  start("run");
  record(uint64_t(40 * frame_));
  const auto level = int64_t(sim().fovasim_memory_bytes(0));
  camera->stream_bytes = 3 + (roll_limit / frame_ - 5) * frame_;
  EXPECT_EQ(drain(), RES_FILE_CREATE_FAILED);
  EXPECT_EQ(read_file("victim"), victim);
  EXPECT_TRUE(fs::is_symlink("run2.fova"));
  fs::remove("run2.fova");
  record(sim().fovasim_memory_bytes(0) + uint64_t(10 * frame_));
  EXPECT_EQ(drain(), RES_OK);
  hold();
  EXPECT_EQ(drain(), RES_OK);
  const auto recorded = uint32_t(sim().fovasim_frames_recorded(0));
  ASSERT_EQ(FOVA_Stop_ContAcq(camera.get()), RES_OK);
  EXPECT_EQ(read_file("run2.fova")[2], 8) << "made with its header";
  expect_one_gap(stamps({"run.fova", "run2.fova"}), 5, uint32_t(level / frame_), recorded - 1);
}

// ---- A base path whose set could not be named ----------------------------

TEST_F(StreamFaults, ABaseTooLongForTheSetIsRefusedBeforeRecording) {
  fs::create_directory("long");
  // 240 characters leave room for ".fova" and the largest file number.
  for (const size_t length : {size_t{241}, size_t{250}, size_t{240}}) {
    SCOPED_TRACE(length);
    const std::string base = "long/" + std::string(length - 5, 'b');
    const bool fits = length <= 240;
    sim().fovasim_trace_clear();
    const int result = FOVA_Start_ContAcq(camera.get(), base.c_str());
    EXPECT_EQ(result, fits ? RES_OK : RES_OUT_OF_RANGE);
    EXPECT_EQ(fs::exists(base + ".fova"), fits);
    EXPECT_EQ(bus_log().empty(), !fits) << "nothing sent to the camera";
    EXPECT_EQ(camera->cont_acq_active, fits ? 1 : 0);
  }
}

// ---- Settings changed while the stream runs ------------------------------

TEST_F(StreamFaults, SettingsChangedMidStreamLeaveTheSetInTheStartsFrames) {
  start("sub");
  record(uint64_t(30 * frame_));
  ASSERT_EQ(drain(), RES_OK);
  // A client changes the sub-array in the record without applying it: the
  // camera goes on with the frames it started with.
  FOVA_Settings &s = settings();
  s.row_last = 1;
  s.col_last = 2;
  s.n_pixels = 6;
  record(sim().fovasim_memory_bytes(0) + uint64_t(40 * frame_));
  hold();
  // The next chunk rolls over after five frames.
  camera->stream_bytes = 3 + (roll_limit / frame_ - 5) * frame_;
  ASSERT_EQ(drain(), RES_OK);
  EXPECT_EQ(camera->stream_file_index, 2);
  std::vector<uint32_t> expected(sim().fovasim_frames_recorded(0));
  ASSERT_EQ(FOVA_Stop_ContAcq(camera.get()), RES_OK);
  const auto got = stamps({"sub.fova", "sub2.fova"});
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = uint32_t(i);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(read_file("sub2.fova")[0], 32) << "every file carries the start's header";
}

// ---- Exports that fail, or meet a link at the path ------------------------

struct ExportCase {
  const char *name;
  std::function<bool(FOVA_Camera *, const std::string &)> save;
  bool described = false;  // a description is written beside the file
};

const ExportCase export_cases[] = {
    {"raw",
     [](FOVA_Camera *c, const std::string &p) {
       return FOVA_Save_Img_Disk(c, 1, 200, p.c_str(), 0) == RES_OK;
     }},
    {"tiff lzw",
     [](FOVA_Camera *c, const std::string &p) {
       return FOVA_Save_Img_Disk(c, 1, 200, p.c_str(), 1) == RES_OK;
     }},
    {"tiff",
     [](FOVA_Camera *c, const std::string &p) {
       return FOVA_Save_Img_Disk(c, 1, 200, p.c_str(), 2) == RES_OK;
     }},
    {"correlation image",
     [](FOVA_Camera *c, const std::string &p) {
       return FOVA_Save_Correlation_Img(c, p.c_str()) == RES_OK;
     },
     true},
    {"CorrIm_write",
     [](FOVA_Camera *c, const std::string &p) {
       return CorrIm_write(c->corr_image, p.c_str()) == 1;
     }},
};

TEST_F(StreamFaults, AnExportIsWholeOrNotAtAllAndNeverFollowsALink) {
  ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, 200, 1), RES_OK);
  ASSERT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
  ASSERT_EQ(FOVA_Get_Snap(camera.get()), RES_OK);
  ASSERT_EQ(FOVA_Set_Correlation_Mode(camera.get(), 1, 2, 1), RES_OK);
  ASSERT_EQ(FOVA_Correlation_Img(camera.get()), RES_OK);
  const std::vector<uint8_t> earlier(5000, 0x5A);
  for (const ExportCase &c : export_cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("out");
    fs::create_directory("out");
    // A full disk: the earlier file stays byte for byte, nothing else is left.
    write_file("out/image", earlier);
    bool saved = true;
    {
      fova_test::FileSizeLimit disk(16 * 1024);
      fova_test::capture([&] { saved = c.save(camera.get(), "out/image"); });
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(read_file("out/image"), earlier);
    EXPECT_EQ(listing("out"), std::vector<std::string>{"image"}) << "no temporary left";
    // With room, the export replaces it.
    ASSERT_TRUE(c.save(camera.get(), "out/image"));
    EXPECT_GT(fs::file_size("out/image"), 16u * 1024u);
    std::vector<std::string> written{"image"};
    if (c.described) written.push_back("image.json");
    EXPECT_EQ(listing("out"), written);

    // A link at the path: neither replaced nor written through.
    write_file("out/victim", earlier);
    fs::create_symlink("victim", "out/linked");
    fova_test::capture([&] { saved = c.save(camera.get(), "out/linked"); });
    EXPECT_FALSE(saved);
    EXPECT_TRUE(fs::is_symlink("out/linked"));
    EXPECT_EQ(read_file("out/victim"), earlier);
    written.insert(written.end(), {"linked", "victim"});
    EXPECT_EQ(listing("out"), written);
  }
}

}  // namespace
