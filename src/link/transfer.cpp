// Bulk data between the camera and the link's buffers: snaps, camera memory,
// live images, photon statistics, QRN data, the background image, and the
// dump of the acquisition buffer to a file. Reads land straight at their
// place in the buffer; nothing is staged or allocated per transfer.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "FOVA_SDK.h"
#include "link/acquisition_buffer.h"
#include "link/bus.h"
#include "link/presence.h"
#include "link/transfer.h"
#include "link/wait.h"
#include "protocol/frame_layout.h"

using fova::link::acquisition_buffer_capacity;
using fova::link::Bus;
using fova::link::wait_ms;
namespace ep = fova::ep;
namespace ctl = fova::ctl;
namespace st = fova::st;
namespace geom = fova::geom;
namespace layout = fova::layout;

namespace {

constexpr int64_t piece = geom::piece_bytes;  // largest single pipe read
constexpr int64_t snap_tail = geom::snap_tail;

int64_t capacity(const FOVA_Interface *link) {
  return static_cast<int64_t>(acquisition_buffer_capacity(link->data));
}

int32_t pixel_count(const FOVA_Interface *link) {
  return link->settings != nullptr ? link->settings->n_pixels : 0;
}

long read_frames(const Bus &bus, int64_t length, uint8_t *at) {
  return bus.read_pipe(ep::pipe_frames, geom::pipe_block, static_cast<long>(length), at);
}

// Samples the camera after a transfer and gives the status word of that
// sample, after the transfer's settling wait.
uint16_t status_after_transfer(const Bus &bus) {
  bus.update_wire_outs();
  wait_ms(100);
  return bus.wire_out(ep::status);
}

}  // namespace

int FOVA_Interface_ReadNImages(FOVA_Interface *link, uint32_t n_images) {
  if (link == nullptr || link->data == nullptr) return RES_NULL_POINTER;
  const Bus bus(link->device);
  const bool depth16 = (bus.sample(ep::status) & st::depth16) != 0;
  const int64_t depth = depth16 ? 16 : 8;
  const int64_t payload = int64_t{n_images} * pixel_count(link) * (depth / 8);
  // The depth byte first; frames and the extra tail follow.
  const int64_t offset = layout::snap_frames_offset;
  if (pixel_count(link) < 1 || offset + payload + snap_tail > capacity(link)) {
    return RES_OUT_OF_RANGE;
  }

  uint8_t *frames = link->data + offset;
  link->data[layout::snap_depth_byte] = static_cast<uint8_t>(depth);
  int whole = 0;
  if (payload <= piece) {
    const long got = read_frames(bus, payload + snap_tail, frames);
    if (got < 0) return static_cast<int>(got);
  } else {
    whole = static_cast<int>(payload / piece);
    for (int i = 0; i < whole; ++i) {
      const long got = read_frames(bus, piece, frames + i * piece);
      if (got < 0) return static_cast<int>(got);
    }
    const int64_t remainder = payload - whole * piece;
    if (remainder != 0) {
      const long got = read_frames(bus, remainder + snap_tail, frames + whole * piece);
      if (got < 0) return static_cast<int>(got);
    }
  }

  const uint16_t status = status_after_transfer(bus);
  if (status & st::fault0) link->status = RES_FIRMWARE_MISMATCH;
  if (status & st::fault1) link->status = RES_LOW_POWER;
  return whole;
}

namespace {

// The status a memory read records: 0, then the later bit winning.
void record_memory_status(FOVA_Interface *link, const Bus &bus) {
  const uint16_t status = status_after_transfer(bus);
  link->status = 0;
  if (status & st::fault0) link->status = RES_LOW_POWER;
  if (status & st::fault1) link->status = RES_TOO_MUCH_LIGHT;
  if (status & st::memory_full) link->status = RES_MEMORY_FULL;
}

}  // namespace

int fova::link::read_memory_blocks(FOVA_Interface *link, int32_t count, int32_t &arrived) {
  arrived = 0;
  if (link == nullptr || link->data == nullptr) return RES_NULL_POINTER;
  if (count < 0 || int64_t{count} * piece > capacity(link)) return RES_OUT_OF_RANGE;
  const Bus bus(link->device);
  for (int32_t i = 0; i < count; ++i) {
    const long got = read_frames(bus, piece, link->data + i * piece);
    if (got < 0) return static_cast<int>(got);
    arrived = i + 1;
  }
  // Without a transfer nothing has shown that the module is there, and one
  // that is gone would leave its last sample to be read as the status.
  if (count == 0 && fova::link::module_presence(link) != RES_OK) return RES_NO_DEVICE;
  record_memory_status(link, bus);
  return count;
}

int FOVA_Interface_ReadNBlocks(FOVA_Interface *link, int32_t count) {
  if (count >= 0) {
    int32_t arrived = 0;
    return fova::link::read_memory_blocks(link, count, arrived);
  }
  if (link == nullptr || link->data == nullptr) return RES_NULL_POINTER;
  const Bus bus(link->device);
  const int64_t length = std::min<int64_t>(-int64_t{count}, piece);
  if (length > capacity(link)) return RES_OUT_OF_RANGE;
  const long single = read_frames(bus, length, link->data);
  if (single < 0) return static_cast<int>(single);
  record_memory_status(link, bus);
  return static_cast<int>(single);
}

int FOVA_Interface_ReadLiveImage(FOVA_Interface *link) {
  if (link == nullptr || link->pixel_buffer == nullptr) return RES_NULL_POINTER;
  const int32_t n = pixel_count(link);
  // An odd frame travels in blocks of one more pixel.
  const int32_t block = (n % 2 != 0) ? n + 1 : n;
  if (n < 1 || 2 * int64_t{block} > geom::pixel_buffer_bytes) return RES_OUT_OF_RANGE;
  return static_cast<int>(
      Bus(link->device).read_pipe(ep::pipe_live, block, 2L * block, link->pixel_buffer));
}

int FOVA_Interface_PhotonStatistics(FOVA_Interface *link) {
  if (link == nullptr || link->pixel_buffer == nullptr) return 0;
  const int32_t n = pixel_count(link);
  if (n < 1 || int64_t{n} > geom::pixel_buffer_bytes) return 0;
  Bus(link->device).read_pipe(ep::pipe_statistics, n, n, link->pixel_buffer);
  return 0;
}

int fova::link::load_background(FOVA_Interface *link) {
  if (link == nullptr || link->pixel_buffer == nullptr) return RES_OK;
  const Bus bus(link->device);
  bus.set_wire_in(ep::control, ctl::upload, ctl::upload | ctl::hold);
  bus.update_wire_ins();
  wait_ms(100);
  const bool sent = bus.write_pipe(ep::pipe_background, geom::pipe_block, geom::pixel_buffer_bytes,
                                   link->pixel_buffer) >= 0;
  wait_ms(100);
  bus.trigger(ep::trig_background);
  wait_ms(10);
  bus.set_wire_in(ep::control, ctl::hold, ctl::upload | ctl::hold);
  bus.update_wire_ins();
  wait_ms(100);
  return sent ? RES_OK : module_presence(link);
}

void FOVA_Interface_LoadBackgroundData(FOVA_Interface *link) { fova::link::load_background(link); }

int FOVA_Interface_AcquireQRNData(FOVA_Interface *link, int32_t n_bytes, int16_t pipe) {
  if (link == nullptr || link->data == nullptr) return RES_NULL_POINTER;
  if (n_bytes < 0 || n_bytes > capacity(link)) return RES_OUT_OF_RANGE;
  const Bus bus(link->device);
  const auto read = [&](int64_t length, uint8_t *at) {
    const int block = static_cast<int>(std::min<int64_t>(length, geom::pipe_block));
    return bus.read_pipe(pipe, block, static_cast<long>(length), at);
  };
  int whole = 0;
  if (n_bytes <= piece) {
    if (read(n_bytes, link->data) < 0) return RES_PIPE_READ_FAILED;
  } else {
    whole = static_cast<int>(n_bytes / piece);
    for (int i = 0; i < whole; ++i) {
      if (read(piece, link->data + i * piece) < 0) return RES_PIPE_READ_FAILED;
    }
    const int64_t remainder = n_bytes % piece;
    if (remainder != 0 && read(remainder, link->data + whole * piece) < 0) {
      return RES_PIPE_READ_FAILED;
    }
  }
  const uint16_t status = bus.sample(ep::status);
  return status != 0 ? -int{status} : whole;
}

int FOVA_Interface_WriteDataToDisk(FOVA_Interface *link, const char *path, uint32_t length) {
  if (link == nullptr || link->data == nullptr || path == nullptr) return RES_NULL_POINTER;
  if (int64_t{length} > capacity(link)) return RES_OUT_OF_RANGE;
  std::FILE *file = std::fopen(path, "wb");
  if (file == nullptr) return RES_FILE_CREATE_FAILED;
  // A short write (full disk, size limit) is a failure, never a success.
  const bool written = std::fwrite(link->data, 1, length, file) == length;
  const bool closed = std::fclose(file) == 0;
  return written && closed ? RES_OK : RES_FILE_CREATE_FAILED;
}
