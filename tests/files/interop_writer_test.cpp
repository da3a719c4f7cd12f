// Writes the files the interoperability tests read with other programs'
// readers (tests/files/interop): snaps exported raw and as TIFF, a stream file set
// with a roll-over, and the frames the SDK itself reads back from them; for
// the TIFFs, "snaps.json" lists what their OME description must say, from the
// settings the snaps were taken with.
// Runs only when FOVA_INTEROP_DIR names the directory to write to.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "support/camera_fixture.h"

namespace {

using fova_test::sim;
namespace fs = std::filesystem;

void write_u16(const fs::path &path, const std::vector<uint16_t> &values) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (uint16_t v : values) {
    const char bytes[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    out.write(bytes, 2);
  }
}

// One camera frame of the exposure setting.
constexpr double clock_s = 20e-9;

class InteropFiles : public fova_test::CameraTest {
 protected:
  void SetUp() override {
    const char *dir = std::getenv("FOVA_INTEROP_DIR");
    if (dir == nullptr) GTEST_SKIP() << "FOVA_INTEROP_DIR not set";
    out = dir;
    fs::create_directories(out);
    CameraTest::SetUp();
    sim().fovasim_set_scene(0, FOVASIM_SCENE_PATTERN, 4.0e6, 0, 0);
  }
  std::string at(const std::string &name) const { return (out / name).string(); }
  // Records what the OME description of TIFF `name` must hold.
  void describe(const std::string &name, uint32_t frames, uint16_t exposure, uint16_t integration) {
    nlohmann::json all = nlohmann::json::object();
    if (std::ifstream in(out / "snaps.json"); in) all = nlohmann::json::parse(in);
    all[name] = {{"frames", frames},
                 {"rows", settings().row_last - settings().row_first + 1},
                 {"cols", settings().col_last - settings().col_first + 1},
                 {"bits", link->data[0] == 16 ? 16 : 8},
                 {"exposure_s", exposure * clock_s},
                 {"frame_period_s", exposure * integration * clock_s}};
    std::ofstream(out / "snaps.json", std::ios::trunc) << all.dump(1);
  }
  // Takes a snap of `frames` frames; 16-bit through dead-time correction.
  void snap(uint16_t exposure, uint32_t frames, uint16_t integration, bool depth16) {
    FOVA_Set_DeadTime_Correction(camera.get(), depth16 ? 1 : 0);
    ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), exposure, frames, integration), RES_OK);
    ASSERT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
    ASSERT_EQ(FOVA_Get_Snap(camera.get()), RES_OK);
  }
  // Frames `numbers` of the snap as the SDK reads them back.
  std::vector<uint16_t> frames_of_snap(const std::vector<uint32_t> &numbers) {
    std::vector<uint16_t> frames, frame(1024);
    for (uint32_t k : numbers) {
      EXPECT_EQ(FOVA_Get_Img_Position(camera.get(), frame.data(), k), RES_OK);
      frames.insert(frames.end(), frame.begin(), frame.begin() + link->settings->n_pixels);
    }
    return frames;
  }
  fs::path out;
};

TEST_F(InteropFiles, SnapsAsRawAndTiff) {
  for (bool depth16 : {false, true}) {
    const std::string tag = depth16 ? "16" : "8";
    snap(2000, 30, 1, depth16);
    ASSERT_EQ(FOVA_Save_Img_Disk(camera.get(), 5, 24, at("snap" + tag + ".raw").c_str(), 0),
              RES_OK);
    ASSERT_EQ(FOVA_Save_Img_Disk(camera.get(), 5, 24, at("snap" + tag + ".tif").c_str(), 2),
              RES_OK);
    ASSERT_EQ(FOVA_Save_Img_Disk(camera.get(), 5, 24, at("snap" + tag + "_lzw.tif").c_str(), 1),
              RES_OK);
    std::vector<uint16_t> frames, frame(1024);
    for (uint32_t k = 5; k <= 24; ++k) {
      ASSERT_EQ(FOVA_Get_Img_Position(camera.get(), frame.data(), k), RES_OK);
      frames.insert(frames.end(), frame.begin(), frame.end());
    }
    write_u16(out / ("snap" + tag + ".expected"), frames);
    describe("snap" + tag + ".tif", 20, 2000, 1);
    describe("snap" + tag + "_lzw.tif", 20, 2000, 1);
  }
}

// A sub-array, integration frames and gating: the description follows the
// snap's own geometry and frame period.
TEST_F(InteropFiles, ASubArraySnapAsOmeTiff) {
  ASSERT_EQ(FOVA_Set_Camera_SubArray(camera.get(), 3, 10, 5, 20), RES_OK);  // 8 x 16
  ASSERT_EQ(FOVA_Set_Gate_Values(camera.get(), 10, 50), RES_OK);
  FOVA_Set_Gate_Mode(camera.get(), 1);
  snap(1500, 12, 4, true);
  ASSERT_EQ(link->data[0], 16);
  ASSERT_EQ(FOVA_Save_Img_Disk(camera.get(), 1, 12, at("sub16.tif").c_str(), 2), RES_OK);
  std::vector<uint32_t> all(12);
  for (uint32_t k = 0; k < 12; ++k) all[k] = k + 1;
  write_u16(out / "sub16.expected", frames_of_snap(all));
  describe("sub16.tif", 12, 1500, 4);
}

// The largest snap the camera holds, one page per frame; the frames kept
// for the readers to compare are the first, one in the middle and the last.
TEST_F(InteropFiles, TheLargestSnapAsOmeTiff) {
  sim().fovasim_set_scene(0, FOVASIM_SCENE_STAMP, 3.0e6, 0, 0);
  snap(200, 131072, 1, false);
  ASSERT_EQ(FOVA_Save_Img_Disk(camera.get(), 1, 131072, at("large.tif").c_str(), 2), RES_OK);
  write_u16(out / "large.expected", frames_of_snap({1, 65537, 131072}));
  describe("large.tif", 131072, 200, 1);
}

TEST_F(InteropFiles, AStreamSetWithARollOver) {
  FOVA_Set_Camera_SubArray(camera.get(), 1, 8, 1, 16);  // 8 rows, 16 columns
  FOVA_Set_DeadTime_Correction(camera.get(), 1);
  FOVA_Apply_settings(camera.get());
  const std::string base = at("stream");
  ASSERT_EQ(FOVA_Start_ContAcq(camera.get(), base.c_str()), RES_OK);
  fova_test::hold_camera(camera.get());  // the memory keeps what it has
  // Pretend the first file is nearly full, so that this drain rolls over.
  camera->stream_bytes = 3 + (1073741821 / 256 - 100) * 256;
  double moved = 0;
  ASSERT_EQ(FOVA_Get_Memory(camera.get(), &moved), RES_OK);
  ASSERT_GT(moved, 200 * 256);
  ASSERT_EQ(FOVA_Stop_ContAcq(camera.get()), RES_OK);
  for (const char *name : {"stream.fova", "stream2.fova"}) {
    std::vector<uint16_t> frames, frame(1024);
    uint16_t dims[2] = {};
    for (int32_t k = 1;
         FOVA_ReadFOVAFileFormatImage(at(name).c_str(), k, frame.data(), dims) == RES_OK; ++k) {
      frames.insert(frames.end(), frame.begin(), frame.begin() + dims[0] * dims[1]);
    }
    ASSERT_FALSE(frames.empty()) << name;
    write_u16(out / (std::string(name) + ".expected"), frames);
  }
}

}  // namespace
