// Writes the files the interoperability tests read with other programs'
// readers (tests/files/interop): snaps exported raw and as TIFF, a stream file set
// with a roll-over, and the frames the SDK itself reads back from them.
// Runs only when FOVA_INTEROP_DIR names the directory to write to.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
  fs::path out;
};

TEST_F(InteropFiles, SnapsAsRawAndTiff) {
  for (bool depth16 : {false, true}) {
    const std::string tag = depth16 ? "16" : "8";
    FOVA_Set_DeadTime_Correction(camera.get(), depth16 ? 1 : 0);
    ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, 30, 1), RES_OK);
    ASSERT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
    ASSERT_EQ(FOVA_Get_Snap(camera.get()), RES_OK);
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
  }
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
