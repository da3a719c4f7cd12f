// Saving snap frames: the raw image file and multi-page TIFF files, the
// order of the checks, and a disk that fails under the writer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "support/camera_fixture.h"
#include "support/files.h"

namespace {

using fova_test::read_file;
using fova_test::sim;
namespace fs = std::filesystem;

// Fixture for the export tests: snap() fills the camera's buffer, save() exports a range of it,
// and frame_bytes() gives the buffer's own bytes to hold the file against.
class Export : public fova_test::CameraTest {
 protected:
  // A stamped full-frame snap, 8-bit, or 16-bit through dead-time correction.
  void snap(uint32_t frames, bool depth16) {
    // The scene and the correction are set before the snap is prepared. The ASSERTs below return
    // from this helper only, so a test carries on after a failed snap and fails in its later
    // checks.
    sim().fovasim_set_scene(0, FOVASIM_SCENE_STAMP, 3.0e6, 0, 0);
    FOVA_Set_DeadTime_Correction(camera.get(), depth16 ? 1 : 0);
    ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, frames, 1), RES_OK);
    ASSERT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
    ASSERT_EQ(FOVA_Get_Snap(camera.get()), RES_OK);
  }
  // Frames count from 1 and both ends are included. The result code is returned, not asserted, so
  // the failure tests can use the same call.
  int save(uint32_t first, uint32_t last, const std::string &path, uint32_t format) {
    return FOVA_Save_Img_Disk(camera.get(), first, last, path.c_str(), format);
  }
  std::vector<uint8_t> frame_bytes(uint32_t frame) {
    // Byte 0 of the buffer is the pixel depth and the frames follow from byte 1. The sizes are
    // those of a full 32 x 32 frame, so this does not fit a sub-array. Frame 3 at 8 bits starts at
    // 1 + 2 * 1024 = 2049. The buffer is read live, so the bytes are those of the latest snap.
    const size_t size = link->data[0] == 16 ? 2048 : 1024;
    const uint8_t *at = link->data + 1 + (frame - 1) * size;
    return {at, at + size};
  }
};

TEST_F(Export, RawFileIsTheHeaderThenTheFramesByteForByte) {
  for (bool depth16 : {false, true}) {
    snap(10, depth16);
    ASSERT_EQ(save(3, 5, "snap.raw", 0), RES_OK);
    const auto bytes = read_file("snap.raw");
    const size_t frame = depth16 ? 2048 : 1024;
    // Three header bytes (rows, columns, bits) and three frames: 3075 bytes at 8 bits, 6147 at 16.
    ASSERT_EQ(bytes.size(), 3 + 3 * frame);
    EXPECT_EQ(bytes[0], 32);
    EXPECT_EQ(bytes[1], 32);
    EXPECT_EQ(bytes[2], depth16 ? 16 : 8);
    for (uint32_t k = 3; k <= 5; ++k) {
      const auto expected = frame_bytes(k);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + 3 + (k - 3) * frame))
          << "frame " << k;
    }
    // The reader gives back frame 1 of the file: frame 3 of the snap.
    std::vector<uint16_t> pixels(1024);
    uint16_t dims[2] = {};
    ASSERT_EQ(FOVA_ReadFOVAFileFormatImage("snap.raw", 1, pixels.data(), dims), RES_OK);
    std::vector<uint16_t> third(1024);
    ASSERT_EQ(FOVA_Get_Img_Position(camera.get(), third.data(), 3), RES_OK);
    EXPECT_EQ(pixels, third);
    EXPECT_EQ(dims[0], 32);
    EXPECT_EQ(dims[1], 32);
  }
}

TEST_F(Export, ASubArrayExportsItsGeometry) {
  FOVA_Set_Camera_SubArray(camera.get(), 2, 5, 3, 10);  // 4 rows, 8 columns
  snap(4, false);
  ASSERT_EQ(save(4, 4, "one.raw", 0), RES_OK);
  const auto bytes = read_file("one.raw");
  // One frame of 4 x 8 pixels at one byte each, behind the same three-byte header.
  ASSERT_EQ(bytes.size(), 3u + 32u);
  EXPECT_EQ(bytes[0], 4);
  EXPECT_EQ(bytes[1], 8);
}

// TIFFGetField writes through untyped variadic pointers, so each field must have exactly the width
// libtiff stores for its tag; a wrong type here would overwrite a neighbour or leave half a value,
// with no word from the compiler.
struct TiffCheck {
  uint32_t width, length, rows_per_strip, subfile;
  uint16_t bits, samples, compression, photometric, fill, planar, unit, page, pages;
  float x_resolution, y_resolution;
};

TiffCheck page_tags(TIFF *tif) {
  // Zeroed first because the return values below are not looked at: a tag that TIFFGetField does
  // not find stays 0 and fails the comparison in the test.
  TiffCheck t{};
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.length);
  TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &t.rows_per_strip);
  TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &t.subfile);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
  TIFFGetField(tif, TIFFTAG_FILLORDER, &t.fill);
  TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &t.planar);
  TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &t.unit);
  TIFFGetField(tif, TIFFTAG_PAGENUMBER, &t.page, &t.pages);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &t.x_resolution);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &t.y_resolution);
  return t;
}

TEST_F(Export, TiffPagesCarryEveryTagAndTheFrame) {
  for (bool depth16 : {false, true}) {
    snap(6, depth16);
    for (uint32_t format : {1u, 2u}) {
      ASSERT_EQ(save(2, 6, "snap.tif", format), RES_OK);
      TIFF *tif = TIFFOpen("snap.tif", "r");
      ASSERT_NE(tif, nullptr);
      EXPECT_EQ(TIFFNumberOfDirectories(tif), 5);
      for (uint16_t page = 0; page < 5; ++page) {
        // Makes this page the current one; the tags, the strip and the description below are all
        // read from the current directory.
        ASSERT_EQ(TIFFSetDirectory(tif, page), 1);
        const TiffCheck t = page_tags(tif);
        EXPECT_EQ(t.width, 32u);
        EXPECT_EQ(t.length, 32u);
        EXPECT_EQ(t.rows_per_strip, 32u);
        EXPECT_EQ(t.subfile, 2u);
        EXPECT_EQ(t.bits, depth16 ? 16 : 8);
        EXPECT_EQ(t.samples, 1);
        EXPECT_EQ(t.compression, format == 1 ? COMPRESSION_LZW : COMPRESSION_NONE);
        EXPECT_EQ(t.photometric, PHOTOMETRIC_MINISBLACK);
        EXPECT_EQ(t.fill, FILLORDER_MSB2LSB);
        EXPECT_EQ(t.planar, PLANARCONFIG_CONTIG);
        EXPECT_EQ(t.unit, RESUNIT_INCH);
        EXPECT_EQ(t.x_resolution, 100.0f);
        EXPECT_EQ(t.y_resolution, 100.0f);
        EXPECT_EQ(t.page, page);
        EXPECT_EQ(t.pages, 5);
        // With 32 rows per strip and 32 rows, the whole frame lies in strip 0, so a single read
        // below fetches all of it.
        EXPECT_EQ(TIFFNumberOfStrips(tif), 1u);
        std::vector<uint8_t> strip(depth16 ? 2048 : 1024);
        // Returns the number of decoded bytes, so the same size is right for the LZW file and the
        // uncompressed one.
        ASSERT_EQ(TIFFReadEncodedStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size())),
                  static_cast<tmsize_t>(strip.size()));
        // The saved range starts at frame 2, so page 0 is frame 2 and page 4 is frame 6.
        EXPECT_EQ(strip, frame_bytes(2 + page)) << "page " << page;
        // The OME description is the first page's alone.
        const char *text = nullptr;
        EXPECT_EQ(TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text), page == 0 ? 1 : 0);
        if (page == 0 && text != nullptr) {
          // rfind with position 0 can match only at the start, which makes this a prefix test.
          EXPECT_EQ(std::string(text).rfind("<?xml", 0), 0u);
          EXPECT_NE(std::string(text).find(R"(SizeT="5")"), std::string::npos);
        }
      }
      TIFFClose(tif);
    }
  }
}

// What the file says is the snap's: settings changed after it and a camera
// gone since then change nothing of its description, and neither stops it.
TEST_F(Export, TheDescriptionIsTheSnapsWhateverCameAfter) {
  snap(4, false);  // 2000 x 20 ns, one camera frame per image
  // Had the export used the current settings, the description would give an exposure of 2e-05 s, 3
  // integration frames and an increment of 1000 x 3 x 20 ns = 6e-05 s.
  ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 1000, 4, 3), RES_OK);
  sim().fovasim_unplug(0);
  ASSERT_EQ(save(2, 4, "gone.tif", 2), RES_OK);
  TIFF *tif = TIFFOpen("gone.tif", "r");
  ASSERT_NE(tif, nullptr);
  const char *text = nullptr;
  ASSERT_EQ(TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text), 1);
  // Copied before TIFFClose, because the text pointer refers to memory that libtiff owns and frees
  // with the handle.
  const std::string description = text;
  TIFFClose(tif);
  // Frames 2 to 4 make SizeT 3, and 2000 x 20 ns x 1 makes the 4e-05 s increment.
  for (const char *part : {R"(SizeT="3" TimeIncrement="4e-05" TimeIncrementUnit="s")",
                           R"(<M K="exposure_s">4e-05</M>)", R"(<M K="integration_frames">1</M>)",
                           R"(<M K="camera.serial"></M>)", R"(<M K="first_frame">2</M>)"}) {
    EXPECT_NE(description.find(part), std::string::npos) << part << "\n" << description;
  }
}

TEST_F(Export, PageNumbersAbove65535AreCapped) {
  FOVA_Set_Camera_SubArray(camera.get(), 1, 2, 1, 2);  // 4 pixels a frame
  snap(70000, false);
  ASSERT_EQ(save(1, 70000, "many.tif", 2), RES_OK);
  TIFF *tif = TIFFOpen("many.tif", "r");
  ASSERT_NE(tif, nullptr);
  EXPECT_EQ(TIFFNumberOfDirectories(tif), 70000);
  // The page tag holds two 16-bit numbers. The pages chosen lie just below the cap, on it and
  // beyond it; unchecked, page 69999 would wrap to 4463 and the count 70000 to 4464.
  for (uint32_t page : {65534u, 65535u, 69999u}) {
    // Seeking uses the true page index; only the numbers stored in the tag are capped.
    ASSERT_EQ(TIFFSetDirectory(tif, static_cast<tdir_t>(page)), 1);
    const TiffCheck t = page_tags(tif);
    EXPECT_EQ(t.page, page > 65535 ? 65535 : page);
    EXPECT_EQ(t.pages, 65535);
  }
  TIFFClose(tif);
}

TEST_F(Export, ChecksComeInTheirOrderAndCreateNothing) {
  // The arguments are valid here, so the refusal can only come from there being no snap yet.
  expect_failure([&] { return save(1, 1, "x.raw", 0); }, RES_INVALID_OPERATION,
                 "FOVA_Save_Img_Disk");
  snap(10, false);
  expect_failure([&] { return FOVA_Save_Img_Disk(nullptr, 1, 1, "x.raw", 0); }, RES_NULL_POINTER,
                 "FOVA_Save_Img_Disk");
  expect_failure([&] { return FOVA_Save_Img_Disk(camera.get(), 1, 1, nullptr, 0); },
                 RES_NULL_POINTER, "FOVA_Save_Img_Disk");
  // The snap has 10 frames: a zero at either end or both, a last frame one past the end, and a
  // reversed range.
  for (auto [first, last] :
       std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {1, 0}, {0, 0}, {1, 11}, {5, 4}}) {
    // The range is tested before the format.
    expect_failure([&] { return save(first, last, "x.raw", 3); }, RES_OUT_OF_RANGE,
                   "FOVA_Save_Img_Disk");
  }
  // The same bad format with a good range: now the format decides the result, which shows that the
  // range error above hid it.
  expect_failure([&] { return save(1, 10, "x.raw", 3); }, RES_INVALID_OPERATION,
                 "FOVA_Save_Img_Disk");
  // Placed after the refused calls that name x.raw, so it covers them all at once.
  EXPECT_FALSE(fs::exists("x.raw"));
  expect_failure([&] { return save(1, 1, "no-such-dir/x.raw", 0); }, RES_FILE_CREATE_FAILED,
                 "FOVA_Save_Img_Disk");
  expect_failure([&] { return save(1, 1, "no-such-dir/x.tif", 1); }, RES_FILE_CREATE_FAILED,
                 "FOVA_Save_Img_Disk");
}

TEST_F(Export, AnExistingFileIsReplaced) {
  snap(3, false);
  // Far longer than what replaces it, so bytes left over from the old file would show in the sizes
  // checked below.
  fova_test::write_file("old.raw", std::vector<uint8_t>(100000, 0xAB));
  fova_test::write_file("old.tif", std::vector<uint8_t>(100000, 0xAB));
  ASSERT_EQ(save(1, 1, "old.raw", 0), RES_OK);
  EXPECT_EQ(fs::file_size("old.raw"), 3u + 1024u);
  ASSERT_EQ(save(1, 1, "old.tif", 2), RES_OK);
  // Only bounded, since the size depends on the tags and the description; one frame adds 1024
  // bytes of pixels.
  EXPECT_LT(fs::file_size("old.tif"), 100000u);
  TIFF *tif = TIFFOpen("old.tif", "r");
  ASSERT_NE(tif, nullptr);
  EXPECT_EQ(TIFFNumberOfDirectories(tif), 1);
  EXPECT_EQ(page_tags(tif).pages, 1);
  TIFFClose(tif);
}

TEST_F(Export, AFailingDiskIsReportedAndLeavesNothingBehind) {
  // 400 frames are 409,600 bytes of pixels against a limit of 65,536, so the write fails partway
  // and not at the start. The LZW output has to pass the limit too for its round to count.
  snap(400, false);
  fs::create_directory("full");
  for (uint32_t format : {0u, 1u, 2u}) {
    const std::string path = "full/" + std::to_string(format);
    int result = 0;
    {
      // The inner scope lifts the limit before the checks and the next format. Comparing the whole
      // output also proves that the error is printed just once.
      fova_test::FileSizeLimit limit(64 * 1024);
      const auto printed = fova_test::capture([&] { result = save(1, 400, path, format); });
      EXPECT_EQ(printed.out, "(ERROR) FOVA_Save_Img_Disk: Unable to create a file.\n");
    }
    EXPECT_EQ(result, RES_FILE_CREATE_FAILED) << format;
    EXPECT_FALSE(fs::exists(path)) << "no torn file at the path";
  }
  EXPECT_TRUE(fs::is_empty("full")) << "and no temporary beside it";
}

// Created as any program creates a file: 0666 less the umask.
TEST_F(Export, TheFileHasTheModeOfANewFile) {
  snap(2, false);
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    // The umask belongs to the whole process, so it is put back after each mask; otherwise files
    // made by later tests would inherit it.
    const mode_t saved = umask(mask);
    for (uint32_t format : {0u, 2u}) {
      // A separate name for each case, so that each save creates a new file and cannot pick up the
      // mode of an existing one.
      const std::string path = "mode" + std::to_string(mask) + "_" + std::to_string(format);
      ASSERT_EQ(save(1, 2, path, format), RES_OK);
      struct stat st {};
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      // Mask 022 gives 0644, 077 gives 0600 and 0 gives 0666.
      EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << path;
    }
    umask(saved);
  }
}

}  // namespace
