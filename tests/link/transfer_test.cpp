// The bulk transfers of the camera link: piece lengths and block sizes, the
// status they record, the refusals that protect the buffers, and failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "support/camera_fixture.h"

namespace {

using fova_test::bus_log;
using fova_test::only;
using fova_test::sim;

// The longest piece a single pipe read may move, 8388608 bytes.
constexpr long MiB8 = 8L << 20;

// Works on the link inside an opened camera. The tests first record through the camera functions,
// then clear the trace, so that the log holds only the transfer under test.
class Transfer : public fova_test::CameraTest {
 protected:
  // Records a full-frame 8-bit snap of `frames` frames in the camera's
  // memory (advanced mode, exposure 2000), without reading it.
  void record_8bit(uint32_t frames) {
    // In a void helper an ASSERT ends only the helper; the calling test goes on after the failure
    // is reported.
    ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, frames, 1), RES_OK);
    ASSERT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
    sim().fovasim_trace_clear();
  }
  // The space in the prefix matters: it matches pipe reads and no other entry that merely begins
  // with "out".
  std::vector<std::string> pipe_reads() { return only(bus_log(), {"out "}); }
};

TEST_F(Transfer, SnapReadsMoveAtMost8MiBAndAddTheTailOnlyToTheLastPiece) {
  struct Case {
    uint32_t frames;
    int32_t pixels;  // the frame size the host assumes
    int whole;
    std::vector<std::string> reads;
  };
  // The result counts whole pieces. 8192 x 1024 is exactly 8 MiB and goes as a single last piece
  // with the 1024-byte tail, 8389632 in all, so the count is 0. Twice as much goes as two whole
  // pieces with no tail.
  const Case cases[] = {
      {8192, 1024, 0, {"out 0xA1 1024 8389632"}},
      {16384, 1024, 2, {"out 0xA1 1024 8388608", "out 0xA1 1024 8388608"}},
      // 8 MiB + 1 byte: a whole piece, then the one byte with the tail.
      {8388609, 1, 1, {"out 0xA1 1024 8388608", "out 0xA1 1024 1025"}},
  };
  for (const Case &c : cases) {
    // 16400 frames of 1024 bytes are 16793600 bytes, which covers the longest read among the
    // cases.
    record_8bit(16400);
    // Set after the recording, so that it changes only how much the host asks for and not what the
    // camera holds.
    settings().n_pixels = c.pixels;
    EXPECT_EQ(FOVA_Interface_ReadNImages(link, c.frames), c.whole) << c.frames;
    EXPECT_EQ(pipe_reads(), c.reads) << c.frames;
    EXPECT_EQ(link->data[0], 8);
    const auto tail = only(bus_log(), {"sample", "wait", "get"});
    EXPECT_EQ(std::vector<std::string>(tail.end() - 3, tail.end()),
              (std::vector<std::string>{"sample", "wait 100000", "get 0x20"}));
  }
}

// At two bytes per pixel, 10 x 1024 x 2 + 1024 = 21504 bytes, with the depth byte now 16.
TEST_F(Transfer, ASixteenBitSnapOfTenFrames) {
  FOVA_Set_Advanced_Mode(camera.get(), 0);  // normal mode: 16-bit pixels
  ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 1037, 10, 1), RES_OK);
  ASSERT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
  sim().fovasim_trace_clear();
  EXPECT_EQ(FOVA_Interface_ReadNImages(link, 10), 0);
  EXPECT_EQ(link->data[0], 16);
  EXPECT_EQ(pipe_reads(), (std::vector<std::string>{"out 0xA1 1024 21504"}));
}

// The pixels alone, 268435456 bytes, would fit into the 268435458 of the buffer; it is the
// 1024-byte tail that does not. The check has to count it, or the last read would write past the
// end.
TEST_F(Transfer, SnapsThatWouldOverrunTheBufferAreRefusedBeforeAnyRead) {
  settings().n_pixels = 1024;
  // 131,072 frames of 16-bit pixels and the tail exceed the 2 x 134217729 bytes.
  sim().fovasim_set_status_faults(0, 0x0080);
  EXPECT_EQ(FOVA_Interface_ReadNImages(link, 131072), RES_OUT_OF_RANGE);
  sim().fovasim_set_status_faults(0, 0);
  // 4294967295 frames of 1024 pixels overflow 32 bits by far, so the size must be worked out in a
  // wider type for this refusal to hold.
  EXPECT_EQ(FOVA_Interface_ReadNImages(link, 0xFFFFFFFFu), RES_OUT_OF_RANGE);
  EXPECT_TRUE(pipe_reads().empty());
}

TEST_F(Transfer, SnapStatusIsRecordedWhileTheCountStands) {
  record_8bit(10);
  link->status = 0;
  // The bits are changed after each recording, because preparing a snap samples the status as
  // well. The return value stays the count of whole pieces; a warning shows only in link->status.
  sim().fovasim_set_status_faults(0, 0x0002);
  EXPECT_EQ(FOVA_Interface_ReadNImages(link, 10), 0);
  EXPECT_EQ(link->status, RES_LOW_POWER);
  record_8bit(10);
  sim().fovasim_set_status_faults(0, 0x0001);
  FOVA_Interface_ReadNImages(link, 10);
  EXPECT_EQ(link->status, RES_FIRMWARE_MISMATCH);
  record_8bit(10);
  sim().fovasim_set_status_faults(0, 0x0000);
  FOVA_Interface_ReadNImages(link, 10);
  EXPECT_EQ(link->status, RES_FIRMWARE_MISMATCH) << "kept without a bit of its own";
}

// A positive argument counts blocks and a negative one asks for that many bytes, cut to 8 MiB:
// -20000000 yields 8388608, and -4096 yields 4096. Zero reads nothing but still samples the
// status. Unlike a snap read, no tail is added.
TEST_F(Transfer, MemoryReadsInWholeBlocksOrOneRemainder) {
  record_8bit(16400);
  EXPECT_EQ(FOVA_Interface_ReadNBlocks(link, 0), 0);
  EXPECT_TRUE(pipe_reads().empty());
  EXPECT_EQ(only(bus_log(), {"sample", "wait", "get"}),
            (std::vector<std::string>{"sample", "wait 100000", "get 0x20"}));

  sim().fovasim_trace_clear();
  EXPECT_EQ(FOVA_Interface_ReadNBlocks(link, -20000000), MiB8);
  EXPECT_EQ(pipe_reads(), (std::vector<std::string>{"out 0xA1 1024 8388608"}));

  sim().fovasim_trace_clear();
  EXPECT_EQ(FOVA_Interface_ReadNBlocks(link, -4096), 4096);
  EXPECT_EQ(pipe_reads(), (std::vector<std::string>{"out 0xA1 1024 4096"}));

  // More blocks than the buffer holds are refused without a transfer.
  sim().fovasim_trace_clear();
  // 33 pieces of 8 MiB would be 276824064 bytes, more than the 268435458 the buffer has, while 32
  // would just fit.
  EXPECT_EQ(FOVA_Interface_ReadNBlocks(link, 33), RES_OUT_OF_RANGE);
  EXPECT_TRUE(bus_log().empty());
}

// Unlike a snap read, a memory read does not keep an earlier code. The status is seeded with
// RES_LOW_POWER each time, so the first row shows that it is cleared. In 0x000B bits 0, 1 and 3
// are all set, and bit 3 decides.
TEST_F(Transfer, MemoryReadStatusStartsFromZeroAndTheLaterBitWins) {
  const std::pair<uint16_t, int32_t> cases[] = {
      {0x0000, 0},
      {0x0001, RES_LOW_POWER},
      {0x0002, RES_TOO_MUCH_LIGHT},
      {0x0003, RES_TOO_MUCH_LIGHT},
      {0x0008, RES_MEMORY_FULL},
      {0x000B, RES_MEMORY_FULL},
  };
  for (const auto &[bits, status] : cases) {
    link->status = RES_LOW_POWER;
    sim().fovasim_set_status_faults(0, bits);
    EXPECT_EQ(FOVA_Interface_ReadNBlocks(link, 0), 0);
    EXPECT_EQ(link->status, status) << bits;
  }
}

TEST_F(Transfer, AFailedPieceEndsTheReadAtOnceWithItsResult) {
  record_8bit(16400);
  link->status = 0;
  // Lets the first read of pipe 0xA1 pass and makes the second one fail. 16400 frames would need
  // three reads, two whole pieces and a rest, so a count of two shows that the third was never
  // tried.
  sim().fovasim_fail_pipe(0, 0xA1, 2, 1);
  const int result = FOVA_Interface_ReadNImages(link, 16400);
  EXPECT_LT(result, 0);
  const auto log = bus_log();
  EXPECT_EQ(only(log, {"out "}).size(), 2u);
  EXPECT_EQ(log.back().rfind("out 0xA1", 0), 0u) << "no status sample after a failure";
}

// Live frames are two bytes per pixel, read as two equal blocks. 3 x 3 is 9 pixels, raised to an
// even 10, so 20 bytes are read; 4 x 8 is already even and stays at 32 and 64.
TEST_F(Transfer, LiveReadOfAnOddSubArrayUsesBlocksOfOneMorePixel) {
  FOVA_Set_Camera_SubArray(camera.get(), 1, 3, 1, 3);
  FOVA_Set_Live_Mode_ON(camera.get());
  sim().fovasim_trace_clear();
  EXPECT_EQ(FOVA_Interface_ReadLiveImage(link), 20);
  EXPECT_EQ(pipe_reads(), (std::vector<std::string>{"out 0xA0 10 20"}));
  FOVA_Set_Camera_SubArray(camera.get(), 1, 4, 1, 8);
  FOVA_Set_Live_Mode_ON(camera.get());
  sim().fovasim_trace_clear();
  EXPECT_EQ(FOVA_Interface_ReadLiveImage(link), 64);
  EXPECT_EQ(pipe_reads(), (std::vector<std::string>{"out 0xA0 32 64"}));
}

// Here an odd pixel count is not rounded up: 5 x 5 gives one block of 25 bytes. The result is 0
// even when the pipe fails, so callers cannot learn of a failure from it.
TEST_F(Transfer, PhotonStatisticsAreOneBlockOfOneBytePerPixel) {
  FOVA_Set_Camera_SubArray(camera.get(), 1, 5, 1, 5);
  FOVA_Set_Live_Mode_ON(camera.get());
  sim().fovasim_trace_clear();
  EXPECT_EQ(FOVA_Interface_PhotonStatistics(link), 0);
  EXPECT_EQ(pipe_reads(), (std::vector<std::string>{"out 0xA3 25 25"}));
  sim().fovasim_fail_pipe(0, 0xA3, 1, 1);
  EXPECT_EQ(FOVA_Interface_PhotonStatistics(link), 0) << "whatever the read gave";
}

// Requests under 1024 bytes use their own length as the block size, longer ones 1024. 8 MiB + 5
// goes as one whole piece, which makes the result 1, and then 5 bytes in a block of 5.
TEST_F(Transfer, QrnReadsUseTheCallersPipeAndReportTheStatusWord) {
  EXPECT_EQ(FOVA_Interface_AcquireQRNData(link, 1000, 0xA5), 0);
  EXPECT_EQ(FOVA_Interface_AcquireQRNData(link, 3000, 0xA5), 0);
  EXPECT_EQ(FOVA_Interface_AcquireQRNData(link, static_cast<int32_t>(MiB8 + 5), 0xB0), 1);
  EXPECT_EQ(pipe_reads(), (std::vector<std::string>{"out 0xA5 1000 1000", "out 0xA5 1024 3000",
                                                    "out 0xB0 1024 8388608", "out 0xB0 5 5"}));
  // The random bytes land from byte 0 of the buffer.
  int nonzero = 0;
  for (int i = 0; i < 1000; ++i) nonzero += link->data[i] != 0;
  // Evenly spread random bytes would leave about 4 zeros in 1000, so 900 is a wide margin that
  // still catches a buffer left unfilled.
  EXPECT_GT(nonzero, 900);

  sim().fovasim_set_status_faults(0, 0x0080);
  // 0x0080 taken as a signed byte is -128, so a set bit 7 in the status turns the result negative
  // although the read itself worked.
  EXPECT_EQ(FOVA_Interface_AcquireQRNData(link, 1000, 0xA5), -128);
  sim().fovasim_set_status_faults(0, 0);

  sim().fovasim_fail_pipe(0, 0xA5, 1, 1);
  EXPECT_EQ(FOVA_Interface_AcquireQRNData(link, 1000, 0xA5), RES_PIPE_READ_FAILED);

  sim().fovasim_trace_clear();
  // Both lengths are refused before the bus is touched: a negative one, and 2147483647, which is
  // more than the buffer holds.
  EXPECT_EQ(FOVA_Interface_AcquireQRNData(link, -1, 0xA5), RES_OUT_OF_RANGE);
  EXPECT_EQ(FOVA_Interface_AcquireQRNData(link, 0x7FFFFFFF, 0xA5), RES_OUT_OF_RANGE);
  EXPECT_TRUE(bus_log().empty());
}

// Each pixel is two bytes, low byte first, so 1024 pixels make 2048 bytes. Using the index as the
// value makes any shift or byte swap show up when the camera's copy is compared.
TEST_F(Transfer, BackgroundUploadSendsTheWholePixelBuffer) {
  for (int i = 0; i < 1024; ++i) {
    link->pixel_buffer[2 * i] = static_cast<uint8_t>(i);
    link->pixel_buffer[2 * i + 1] = static_cast<uint8_t>(i >> 8);
  }
  FOVA_Interface_LoadBackgroundData(link);
  // Under the mask 0x0401 the upload bit 10 goes up as bit 0 goes down, and the end reverses both.
  // Trigger 2 comes only after the pipe has been written and the wait has passed.
  EXPECT_EQ(bus_log(),
            (std::vector<std::string>{"set 0x00=0x0400/0x0401", "update", "wait 100000",
                                      "in 0x80 1024 2048", "wait 100000", "trigger 2", "wait 10000",
                                      "set 0x00=0x0001/0x0401", "update", "wait 100000"}));
  std::vector<uint16_t> background(1024);
  sim().fovasim_background(0, background.data());
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(background[i], i);
}

TEST_F(Transfer, BufferDumpWritesTheFirstBytesOrFails) {
  for (int i = 0; i < 64; ++i) link->data[i] = static_cast<uint8_t>(3 * i);
  const std::string path = "dump.bin";
  EXPECT_EQ(FOVA_Interface_WriteDataToDisk(link, path.c_str(), 64), 0);
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
  ASSERT_EQ(bytes.size(), 64u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(static_cast<uint8_t>(bytes[i]), 3 * i);

  EXPECT_NE(FOVA_Interface_WriteDataToDisk(link, "no-such-dir/dump.bin", 64), 0);
  // The length is checked before the file is opened, since opening it for writing would already
  // have emptied the earlier dump.
  EXPECT_EQ(FOVA_Interface_WriteDataToDisk(link, path.c_str(), 0xFFFFFFFFu), RES_OUT_OF_RANGE);
  EXPECT_EQ(std::filesystem::file_size(path), 64u) << "a refused dump leaves the file alone";
  // A full disk is a failure, not a success.
  if (std::filesystem::exists("/dev/full")) {
    // Writes to this device fail for lack of space. Buffered output may report that only when it
    // is flushed or closed, so the result of that step has to count too.
    EXPECT_NE(FOVA_Interface_WriteDataToDisk(link, "/dev/full", 4096), 0);
  }
}

}  // namespace
