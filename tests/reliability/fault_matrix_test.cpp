// The fault matrix: every pipe transfer of every operation failing at its
// first, a middle and its last piece, and every status bit at every reader.
// Each cell checks the result code, the state flags afterwards, that the
// next operation works, and that frames already on disk are whole and in
// order (the stamp scene numbers every frame).
#include <gtest/gtest.h>

#include <cstdint>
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

constexpr int64_t block = 8 << 20;
constexpr int64_t frame_bytes = 1024;  // full frame, 8-bit
constexpr int64_t period_ns = 40000;   // exposure 2000 x 20 ns
constexpr int ep_frames = 0xA1;

uint32_t stamp_at(const uint8_t *at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

enum class Piece { first, middle, last };
const char *name(Piece p) {
  return p == Piece::first ? "first" : p == Piece::middle ? "middle" : "last";
}
// Transfer number of the piece among three (2 whole reads and a remainder).
int number(Piece p) { return p == Piece::first ? 1 : p == Piece::middle ? 2 : 3; }

class FaultMatrix : public fova_test::CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    sim().fovasim_set_scene(0, FOVASIM_SCENE_STAMP, 3.0e6, 0, 0);
    ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, 10, 1), RES_OK);
  }

  // The frames of the snap in the buffer carry the stamps 0 ... n-1.
  void expect_snap_in_order(uint32_t n) {
    ASSERT_EQ(link->data[0], 8);
    for (uint32_t f = 0; f < n; ++f) ASSERT_EQ(stamp_at(link->data + 1 + f * frame_bytes), f) << f;
  }

  // The stream file holds whole frames whose stamps rise; gives the stamps.
  static std::vector<uint32_t> stream_stamps(const std::string &file) {
    const auto bytes = read_file(file);
    EXPECT_GE(bytes.size(), 3u);
    EXPECT_EQ((bytes.size() - 3) % frame_bytes, 0u) << file << " ends inside a frame";
    std::vector<uint32_t> stamps;
    for (size_t at = 3; at + frame_bytes <= bytes.size(); at += frame_bytes) {
      stamps.push_back(stamp_at(bytes.data() + at));
    }
    for (size_t i = 1; i < stamps.size(); ++i) EXPECT_GT(stamps[i], stamps[i - 1]) << i;
    return stamps;
  }

  // Starts a stream and lets the camera record `bytes` (whole frames), then
  // holds it so the memory keeps exactly that.
  void stream_with(int64_t bytes) {
    ASSERT_EQ(FOVA_Start_ContAcq(camera.get(), "run"), RES_OK);
    while (int64_t(sim().fovasim_memory_bytes(0)) < bytes)
      sim().fovasim_clock_advance_ns(period_ns);
    fova_test::hold_camera(camera.get());
  }
};

// Snap read of 16400 frames: two 8 MiB pieces and a remainder.
TEST_F(FaultMatrix, SnapReadFailingAtEachPiece) {
  constexpr uint32_t frames = 16400;
  for (Piece piece : {Piece::first, Piece::middle, Piece::last}) {
    SCOPED_TRACE(name(piece));
    ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, frames, 1), RES_OK);
    ASSERT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
    const int32_t valid_before = camera->snap_valid;
    sim().fovasim_fail_pipe(0, ep_frames, number(piece), 1);
    sim().fovasim_trace_clear();
    expect_failure([&] { return FOVA_Get_Snap(camera.get()); }, RES_TRANSFER_FAILED,
                   "FOVA_Get_Snap");
    EXPECT_EQ(only(bus_log(), {"out 0xA1"}).size(), size_t(number(piece)))
        << "stops at the failure";
    EXPECT_EQ(camera->snap_prepared, 1);
    EXPECT_EQ(camera->snap_valid, valid_before);
    EXPECT_NE(sim().fovasim_wire_in(0, 0x00) & 0x0001u, 0u) << "the camera is held";
    EXPECT_EQ(camera->live_mode, 0);

    // The client's way back: prepare again and read; the snap is whole.
    ASSERT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
    ASSERT_EQ(FOVA_Get_Snap(camera.get()), RES_OK);
    EXPECT_EQ(camera->snap_prepared, 0);
    EXPECT_EQ(camera->snap_valid, 1);
    EXPECT_EQ(camera->snap_settings.n_frames, int32_t(frames));
    expect_snap_in_order(frames);
  }
}

// A failure of the only piece of a small snap: the camera still holds every
// frame, so reading again without a new prepare gives the whole snap.
TEST_F(FaultMatrix, SnapRetryAfterAFailedSinglePieceReadsTheWholeSnap) {
  ASSERT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
  sim().fovasim_fail_pipe(0, ep_frames, 1, 1);
  expect_failure([&] { return FOVA_Get_Snap(camera.get()); }, RES_TRANSFER_FAILED, "FOVA_Get_Snap");
  ASSERT_EQ(FOVA_Get_Snap(camera.get()), RES_OK);
  expect_snap_in_order(10);
}

// Reading again without a new prepare, after a later piece failed: the
// pieces before it have left the camera, so the retry cannot deliver the
// snap, and it must not pass off what it gets as one.
TEST_F(FaultMatrix, SnapRetryAfterAFailedLaterPieceIsNeverAWrongSnap) {
  constexpr uint32_t frames = 16400;
  ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, frames, 1), RES_OK);
  for (Piece piece : {Piece::middle, Piece::last}) {
    SCOPED_TRACE(name(piece));
    ASSERT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
    sim().fovasim_fail_pipe(0, ep_frames, number(piece), 1);
    ASSERT_EQ(FOVA_Get_Snap(camera.get()), RES_TRANSFER_FAILED);
    const int retry = FOVA_Get_Snap(camera.get());
    if (retry == RES_OK) {
      expect_snap_in_order(frames);
    } else {
      EXPECT_EQ(retry, RES_TRANSFER_FAILED);
      EXPECT_EQ(camera->snap_prepared, 1);
    }
  }
}

// Drain of two whole blocks and a remainder: three reads.
TEST_F(FaultMatrix, MemoryDrainFailingAtEachPiece) {
  constexpr int64_t waiting = 2 * block + 40 * frame_bytes;
  for (Piece piece : {Piece::first, Piece::middle, Piece::last}) {
    SCOPED_TRACE(name(piece));
    stream_with(waiting);
    const int64_t recorded = int64_t(sim().fovasim_memory_bytes(0));
    sim().fovasim_fail_pipe(0, ep_frames, number(piece), 1);
    double moved = 0;
    expect_failure([&] { return FOVA_Get_Memory(camera.get(), &moved); }, RES_TRANSFER_FAILED,
                   "FOVA_Get_Memory");
    EXPECT_EQ(moved, double(recorded)) << "the fill level read at the start";
    EXPECT_EQ(camera->cont_acq_active, 1);
    EXPECT_EQ(camera->stream_file, nullptr);
    // What arrived before the failed piece is on disk already.
    const auto on_disk = stream_stamps("run.fova");
    const size_t arrived = piece == Piece::first ? 0u : piece == Piece::middle ? 1u : 2u;
    EXPECT_EQ(on_disk.size(), arrived * size_t(block / frame_bytes));

    // The next drain works and takes what is left in the camera.
    ASSERT_EQ(FOVA_Get_Memory(camera.get(), &moved), RES_OK);
    EXPECT_EQ(sim().fovasim_memory_bytes(0), 0u);
    ASSERT_EQ(FOVA_Stop_ContAcq(camera.get()), RES_OK);
    const auto stamps = stream_stamps("run.fova");
    ASSERT_FALSE(stamps.empty());
    EXPECT_EQ(stamps.back(), uint32_t(recorded / frame_bytes - 1)) << "ends with the last recorded";
    // Nothing is lost: the blocks a failed whole-block read had already
    // taken from the camera are written before the failure is reported.
    EXPECT_EQ(stamps.size(), size_t(recorded / frame_bytes));
  }
}

TEST_F(FaultMatrix, LiveImageFailingAndTheNextImage) {
  ASSERT_EQ(FOVA_Set_Live_Mode_ON(camera.get()), RES_OK);
  std::vector<uint16_t> image(1024, 0xEEEE);
  sim().fovasim_fail_pipe(0, 0xA0, 1, 1);
  expect_failure([&] { return FOVA_Get_Live_Img(camera.get(), image.data()); }, RES_TRANSFER_FAILED,
                 "FOVA_Get_Live_Img");
  EXPECT_EQ(image[0], 0xEEEE) << "nothing copied out";
  EXPECT_EQ(camera->live_mode, 1);
  EXPECT_EQ(FOVA_Get_Live_Img(camera.get(), image.data()), RES_OK);
  EXPECT_NE(image[0], 0xEEEE);
}

TEST_F(FaultMatrix, PhotonStatisticsReportNothingAndTheNextReadWorks) {
  ASSERT_EQ(FOVA_Set_Live_Mode_ON(camera.get()), RES_OK);
  std::vector<uint8_t> before(link->pixel_buffer, link->pixel_buffer + 2048);
  sim().fovasim_fail_pipe(0, 0xA3, 1, 1);
  EXPECT_EQ(FOVA_Interface_PhotonStatistics(link), 0);
  EXPECT_EQ(std::vector<uint8_t>(link->pixel_buffer, link->pixel_buffer + 2048), before)
      << "a failed read moves no data";
  sim().fovasim_trace_clear();
  EXPECT_EQ(FOVA_Interface_PhotonStatistics(link), 0);
  EXPECT_EQ(only(bus_log(), {"out 0xA3"}), (std::vector<std::string>{"out 0xA3 1024 1024"}));
}

TEST_F(FaultMatrix, QrnReadFailingAtEachPiece) {
  const int32_t length = int32_t(2 * block + 5000);
  for (Piece piece : {Piece::first, Piece::middle, Piece::last}) {
    SCOPED_TRACE(name(piece));
    sim().fovasim_fail_pipe(0, 0xA5, number(piece), 1);
    sim().fovasim_trace_clear();
    EXPECT_EQ(FOVA_Interface_AcquireQRNData(link, length, 0xA5), RES_PIPE_READ_FAILED);
    EXPECT_EQ(only(bus_log(), {"out 0xA5"}).size(), size_t(number(piece)));
    EXPECT_TRUE(only(bus_log(), {"sample"}).empty()) << "no status sample after a failure";
    EXPECT_EQ(FOVA_Interface_AcquireQRNData(link, length, 0xA5), 2);
  }
}

TEST_F(FaultMatrix, BackgroundUploadFailingIsSilentAndTheNextUploadLands) {
  std::vector<uint16_t> image(1024);
  for (int i = 0; i < 1024; ++i) image[i] = uint16_t(i + 1);
  sim().fovasim_fail_pipe(0, 0x80, 1, 1);
  int result = -1;
  const auto printed =
      fova_test::capture([&] { result = FOVA_Set_Background_Img(camera.get(), image.data()); });
  EXPECT_EQ(result, RES_OK) << "the upload reports nothing";
  EXPECT_EQ(printed.out, "");
  std::vector<uint16_t> in_camera(1024);
  sim().fovasim_background(0, in_camera.data());
  EXPECT_NE(in_camera, image);
  ASSERT_EQ(FOVA_Set_Background_Img(camera.get(), image.data()), RES_OK);
  sim().fovasim_background(0, in_camera.data());
  EXPECT_EQ(in_camera, image);
}

// The start-up reads each calibration sector in 16 pieces of 4096 bytes; the
// tables lie in the first piece. A failed read is not examined: the camera
// opens all the same, with zeros where the piece did not arrive.
TEST_F(FaultMatrix, CalibrationReadFailingAtEachPiece) {
  camera.reset();
  for (int piece : {1, 8, 16}) {
    SCOPED_TRACE(piece);
    sim().fovasim_fail_pipe(0, 0xA2, piece, 1);  // of sector 50
    fova_test::Camera again = fova_test::open_camera(1);
    ASSERT_NE(again, nullptr);
    const uint16_t first = again->link->holdoff_table[0];
    EXPECT_EQ(first == 0, piece == 1);
    again.reset();
    sim().fovasim_fail_pipe(0, -1, 0, 0);
    again = fova_test::open_camera(1);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->link->holdoff_table[0], 0) << "the next start-up reads the table";
  }
}

TEST_F(FaultMatrix, FlashWriteFailingAtEachPageIsNotVerified) {
  camera.reset();
  const intptr_t handle = ConnectToOk();
  ASSERT_GT(handle, 0);
  const auto device = reinterpret_cast<okFrontPanel_HANDLE>(handle);
  std::vector<uint8_t> table(3 * 256);
  // Every page differs from the others.
  for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i * 7 + i / 256 * 31 + 1);
  for (int page : {1, 2, 3}) {
    SCOPED_TRACE(page);
    sim().fovasim_fail_pipe(0, 0x81, page, 1);
    EXPECT_EQ(Flash_WriteNBytes(device, 40, uint32_t(table.size()), table.data()), 0);
    std::vector<uint8_t> back(table.size());
    ASSERT_EQ(Flash_ReadNBytes(device, 40 * 0x10000, uint32_t(back.size()), back.data()), 0);
    for (int p = 1; p <= 3; ++p) {
      const bool same = std::equal(back.begin() + (p - 1) * 256, back.begin() + p * 256,
                                   table.begin() + (p - 1) * 256);
      EXPECT_EQ(same, p != page) << "page " << p;
    }
    // A read failing at its first piece delivers zeros, also unreported.
    sim().fovasim_fail_pipe(0, 0xA2, 1, 1);
    std::vector<uint8_t> zeros(256, 0xEE);
    EXPECT_EQ(Flash_ReadNBytes(device, 40 * 0x10000, 256, zeros.data()), 0);
    EXPECT_EQ(zeros, std::vector<uint8_t>(256, 0));
    // Writing again repairs the page.
    EXPECT_EQ(Flash_WriteNBytes(device, 40, uint32_t(table.size()), table.data()), 0);
    ASSERT_EQ(Flash_ReadNBytes(device, 40 * 0x10000, uint32_t(back.size()), back.data()), 0);
    EXPECT_EQ(back, table);
  }
  CloseOKConnection(device);
}

// ---- Status bits at every reader -----------------------------------------

struct StatusCell {
  const char *bit;
  uint16_t word;
  int32_t after_command;  // link status after a command transfer and a snap read
  int32_t after_drain;    // link status after a camera-memory read
  int drain_result;       // FOVA_Get_Memory
};

constexpr StatusCell status_cells[] = {
    {"firmware mismatch (bit 0)", 0x0001, RES_FIRMWARE_MISMATCH, RES_LOW_POWER, RES_OK},
    {"low power (bit 1)", 0x0002, RES_LOW_POWER, RES_TOO_MUCH_LIGHT, RES_OK},
    {"memory full (bit 3)", 0x0008, RES_OK, RES_MEMORY_FULL, RES_MEMORY_FULL},
    {"bits 0 and 1", 0x0003, RES_LOW_POWER, RES_TOO_MUCH_LIGHT, RES_OK},
    {"bits 0, 1 and 3", 0x000B, RES_LOW_POWER, RES_MEMORY_FULL, RES_MEMORY_FULL},
};

TEST_F(FaultMatrix, StatusBitsAtEveryReader) {
  for (const StatusCell &cell : status_cells) {
    SCOPED_TRACE(cell.bit);
    // Command transfer.
    link->status = RES_OK;
    sim().fovasim_set_status_faults(0, cell.word);
    EXPECT_EQ(FOVA_Apply_settings(camera.get()), RES_OK);
    EXPECT_EQ(link->status, cell.after_command);
    EXPECT_EQ(FOVA_Get_Status(camera.get()) & cell.word, cell.word);

    // Snap read: the status is recorded, the snap succeeds and is whole.
    sim().fovasim_set_status_faults(0, 0);
    ASSERT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
    link->status = RES_OK;
    sim().fovasim_set_status_faults(0, cell.word);
    EXPECT_EQ(FOVA_Get_Snap(camera.get()), RES_OK);
    EXPECT_EQ(camera->snap_valid, 1);
    EXPECT_EQ(camera->snap_prepared, 0);
    expect_snap_in_order(10);

    // QRN read: the word itself, negated.
    EXPECT_EQ(FOVA_Interface_AcquireQRNData(link, 1000, 0xA5), -int(cell.word));

    // Camera-memory drain: only a full memory fails it, after the data
    // reached the file; the acquisition goes on.
    sim().fovasim_set_status_faults(0, 0);
    stream_with(30 * frame_bytes);
    const uint64_t recorded = sim().fovasim_memory_bytes(0) / frame_bytes;
    sim().fovasim_set_status_faults(0, cell.word);
    double moved = 0;
    if (cell.drain_result == RES_OK) {
      EXPECT_EQ(FOVA_Get_Memory(camera.get(), &moved), RES_OK);
    } else {
      expect_failure([&] { return FOVA_Get_Memory(camera.get(), &moved); }, cell.drain_result,
                     "FOVA_Get_Memory");
    }
    EXPECT_EQ(link->status, cell.after_drain);
    EXPECT_EQ(camera->cont_acq_active, 1);
    EXPECT_EQ(stream_stamps("run.fova").size(), recorded) << "the frames read are on disk";
    sim().fovasim_set_status_faults(0, 0);
    EXPECT_EQ(FOVA_Get_Memory(camera.get(), &moved), RES_OK) << "the next drain works";
    EXPECT_EQ(FOVA_Stop_ContAcq(camera.get()), RES_OK);
  }
}

// ---- Disk faults -----------------------------------------------------------

TEST_F(FaultMatrix, ExportToASizeLimitedDiskIsReportedAndCreatesNothingTorn) {
  ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, 200, 1), RES_OK);
  ASSERT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
  ASSERT_EQ(FOVA_Get_Snap(camera.get()), RES_OK);
  for (uint32_t format : {0u, 1u, 2u}) {
    SCOPED_TRACE(format);
    int result = 0;
    {
      fova_test::FileSizeLimit limit(64 * 1024);
      const auto printed = fova_test::capture(
          [&] { result = FOVA_Save_Img_Disk(camera.get(), 1, 200, "big.out", format); });
      EXPECT_EQ(printed.out, "(ERROR) FOVA_Save_Img_Disk: Unable to create a file.\n");
    }
    EXPECT_EQ(result, RES_FILE_CREATE_FAILED);
    EXPECT_EQ(FOVA_Save_Img_Disk(camera.get(), 1, 200, "big.out", format), RES_OK) << "retry";
  }
}

TEST_F(FaultMatrix, StreamRollOverOntoAFullDiskKeepsThePreviousFileWhole) {
  stream_with(20 * frame_bytes);
  // The current file holds all but five of the frames that fit: the next
  // chunk rolls over after five frames.
  camera->stream_bytes = 3 + (1073741821 / frame_bytes - 5) * frame_bytes;
  double moved = 0;
  int result = 0;
  {
    fova_test::FileSizeLimit limit(3 + 10 * frame_bytes);
    result = FOVA_Get_Memory(camera.get(), &moved);
  }
  EXPECT_EQ(result, RES_FILE_CREATE_FAILED);
  EXPECT_EQ(camera->stream_file, nullptr);
  const auto first = stream_stamps("run.fova");
  EXPECT_EQ(first.size(), 5u) << "filled up to its frame boundary and closed";
  EXPECT_EQ(camera->stream_file_index, 2);
  EXPECT_STREQ(camera->stream_path, "run2.fova");
  ASSERT_EQ(FOVA_Stop_ContAcq(camera.get()), RES_OK);
  const auto second = stream_stamps("run2.fova");
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.front(), first.back() + 1) << "the second file goes on where the first ended";
}

}  // namespace
