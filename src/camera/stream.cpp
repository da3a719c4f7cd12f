// Continuous acquisition: the camera records into its memory, FOVA_Get_Memory
// drains it into a set of ".fova" stream files that roll over at a frame
// boundary before 1 GiB, and FOVA_Stop_ContAcq trims the last file to whole
// frames.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "FOVA_SDK.h"
#include "camera/camera_record.h"
#include "camera/live_mode.h"
#include "camera/report.h"
#include "files/stream_file.h"
#include "link/acquisition_buffer.h"
#include "link/presence.h"
#include "link/transfer.h"
#include "link/wait.h"
#include "protocol/endpoints.h"
#include "protocol/frame_layout.h"

using fova::fail;
using fova::has_link;
using fova::layout::FileHeader;

namespace {

constexpr int64_t block = fova::geom::piece_bytes;

}  // namespace

int FOVA_Start_ContAcq(FOVA_Camera *camera, const char *path) {
  constexpr const char *label = "FOVA_Start_ContAcq";
  if (!has_link(camera) || path == nullptr) return fail(label, RES_NULL_POINTER);
  // Every name of the set must fit, up to the largest file number: refused
  // before anything is sent or created, not at a roll-over mid-recording.
  if (std::strlen(path) > fova::max_stream_base) return fail(label, RES_OUT_OF_RANGE);

  const auto word = static_cast<uint16_t>(get_Command(camera, fova::ctl::base_stream));
  fova::set_stream_name(camera->stream_base_path, path, "");
  fova::set_stream_name(camera->stream_path, path, ".fova");
  const FOVA_Settings &s = *camera->link->settings;
  FileHeader header{static_cast<uint8_t>(s.row_last - s.row_first + 1),
                    static_cast<uint8_t>(s.col_last - s.col_first + 1),
                    static_cast<uint8_t>(FOVA_Interface_16BitEnabled(camera->link) ? 16 : 8)};
  header.encode(camera->stream_header);
  camera->stream_file_index = 1;

  fova::StreamWriter stream(*camera, fova::stream_state(*camera));
  if (stream.create_first() != RES_OK) return fail(label, RES_FILE_CREATE_FAILED);

  FOVA_Interface_RamReset(camera->link);
  FOVA_Interface_SendCommands(camera->link, word | fova::ctl::hold);
  // The camera chooses its bit depth from the settings just sent; a depth
  // sampled before them describes the previous settings, and a header that
  // disagrees with the frames would make the whole file unreadable.
  const uint8_t depth = FOVA_Interface_16BitEnabled(camera->link) ? 16 : 8;
  if (depth != header.depth) {
    header.depth = depth;
    header.encode(camera->stream_header);
    if (stream.rewrite_header() != RES_OK) return fail(label, RES_FILE_CREATE_FAILED);
  }
  if (!stream.close()) return fail(label, RES_FILE_CREATE_FAILED);
  fova::link::wait_ms(100);
  FOVA_Interface_SendCommands(camera->link, word);
  camera->cont_acq_active = 1;
  return RES_OK;
}

int FOVA_Get_Memory(FOVA_Camera *camera, double *memory_bytes) {
  constexpr const char *label = "FOVA_Get_Memory";
  if (!has_link(camera) || memory_bytes == nullptr) return fail(label, RES_NULL_POINTER);
  if (camera->cont_acq_active == 0) return fail(label, RES_INVALID_OPERATION);
  FOVA_Interface *link = camera->link;

  const int64_t level = FOVA_Interface_CheckMemoryState(link);
  *memory_bytes = static_cast<double>(level);
  // Whole blocks first, as many as the acquisition buffer holds; a level
  // beyond that leaves the rest, remainder included, for the next call.
  const int64_t fit =
      static_cast<int64_t>(fova::link::acquisition_buffer_capacity(link->data)) / block;
  const int64_t wanted = std::max<int64_t>(level, 0) / block;
  const auto blocks = static_cast<int32_t>(std::min(wanted, fit));
  const bool remainder_now = wanted <= fit;
  const auto remainder = static_cast<int32_t>(remainder_now ? level - wanted * block : 0);

  // The file first: while it cannot be written, the data stay in the camera.
  fova::StreamWriter stream(*camera, fova::stream_state(*camera));
  if (int result = stream.open_for_drain(); result != RES_OK) return fail(label, result);
  // The transfers overwrite the snap held in the buffer.
  if (blocks > 0 || remainder > 0) camera->snap_valid = 0;

  // The blocks that reached the buffer have left the camera: they are
  // written even when a later block fails, which is then reported.
  int32_t arrived = 0;
  const bool blocks_failed = fova::link::read_memory_blocks(link, blocks, arrived) < 0;
  // A full camera memory has lost frames; what did arrive is kept all the
  // same, and the loss is reported once the data are on disk.
  bool memory_full = !blocks_failed && link->status == RES_MEMORY_FULL;

  if (int result = stream.take(int64_t{arrived} * block); result != RES_OK) {
    stream.close();
    return fail(label, result);
  }
  if (blocks_failed) {
    return fail(label,
                stream.close() ? fova::link::transfer_failure(link) : RES_FILE_CREATE_FAILED);
  }

  int64_t last = 0;
  if (remainder_now) {
    last = FOVA_Interface_ReadNBlocks(link, -remainder);
    if (last < 0) {
      stream.close();
      return fail(label, fova::link::transfer_failure(link));
    }
    memory_full = memory_full || link->status == RES_MEMORY_FULL;
    if (int result = stream.take(last); result != RES_OK) {
      stream.close();
      return fail(label, result);
    }
  }
  if (!stream.close()) return fail(label, RES_FILE_CREATE_FAILED);
  if (memory_full) return fail(label, RES_MEMORY_FULL);
  *memory_bytes = static_cast<double>(int64_t{blocks} * block + last);
  return RES_OK;
}

int FOVA_Stop_ContAcq(FOVA_Camera *camera) {
  constexpr const char *label = "FOVA_Stop_ContAcq";
  if (!has_link(camera)) return fail(label, RES_NULL_POINTER);
  camera->cont_acq_active = 0;
  // Ends the recording and leaves the camera held with live mode off.
  int ended = fova::live_on(*camera);
  if (ended == RES_OK) ended = fova::live_off(*camera);

  // Trimmed with the stream's own frame size (a failed drain has already
  // cut its file back to whole frames; this drops what a drain of whole
  // blocks left of a frame the camera still held), and on the disk.
  fova::StreamWriter stream(*camera, fova::stream_state(*camera));
  if (stream.open_for_stop() != RES_OK || !stream.finish()) {
    return fail(label, RES_FILE_CREATE_FAILED);
  }
  return ended == RES_OK ? RES_OK : fail(label, ended);
}
