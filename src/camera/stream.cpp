// Continuous acquisition: the camera records into its memory, FOVA_Get_Memory
// drains it into a set of ".fova" stream files that roll over at a frame
// boundary before 1 GiB, and FOVA_Stop_ContAcq trims the last file to whole
// frames. Each call leaves the set's manifest as current as its files: the
// frames are written first, the manifest after them.
#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "FOVA_SDK.h"
#include "camera/camera_record.h"
#include "camera/live_mode.h"
#include "camera/recording_description.h"
#include "camera/report.h"
#include "files/regular_file.h"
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

fova::Owned<fova::StreamManifest> &manifest_of(FOVA_Camera &camera) {
  return fova::camera_record(camera).manifest;
}

// The record of a new set, its settings as the start applies them; null
// when memory runs out.
std::unique_ptr<fova::StreamManifest> new_manifest(FOVA_Camera &camera) noexcept {
  try {
    const FileHeader header = FileHeader::decode(camera.stream_header);
    nlohmann::ordered_json description = {{"format", "fova-stream"}, {"version", 1}};
    description.update(fova::source_json(camera));
    description["rows"] = header.rows;
    description["cols"] = header.columns;
    description["bits_per_pixel"] = header.depth == 16 ? 16 : 8;
    description["frame_bytes"] = header.frame_bytes();
    description["header_bytes"] = FileHeader::bytes;
    description["settings"] = fova::settings_json(camera);
    return std::make_unique<fova::StreamManifest>(camera.stream_base_path, std::move(description),
                                                  static_cast<int64_t>(header.frame_bytes()),
                                                  camera.stream_path);
  } catch (const std::exception &) {
    return nullptr;
  }
}

// The reason a failed transfer gives for the gap it may leave.
fova::LossReason transfer_loss(int code) {
  return code == RES_NO_DEVICE ? fova::LossReason::camera_gone : fova::LossReason::transfer_failed;
}

// The end of every drain and stop: the manifest written when anything
// changed or the call failed, and retried when an earlier write failed. A
// call that otherwise succeeded reports a manifest it could not write.
int with_manifest(FOVA_Camera &camera, int result, const char *label) {
  fova::StreamManifest *manifest = manifest_of(camera).get();
  const bool needed = manifest != nullptr && (manifest->pending() || result != RES_OK);
  if (needed && !manifest->write() && result == RES_OK) result = RES_FILE_CREATE_FAILED;
  return result == RES_OK ? RES_OK : fail(label, result);
}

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

  // The record of an earlier set that could not be written gets its last
  // chance before the new set replaces it.
  if (auto &earlier = manifest_of(*camera); earlier != nullptr && earlier->pending()) {
    earlier->write();
  }
  manifest_of(*camera).reset();
  fova::StreamWriter stream(*camera, fova::stream_state(*camera));
  if (stream.create_first() != RES_OK) return fail(label, RES_FILE_CREATE_FAILED);
  // From here on the first file is this start's: a manifest an earlier set
  // left at the name would describe files that are no longer there.
  const auto refuse_start = [&] {
    char stale[fova::stream_name_field + 16];
    std::snprintf(stale, sizeof stale, "%s.fova.json", camera->stream_base_path);
    if (fova::regular_or_absent(stale)) unlink(stale);
    manifest_of(*camera).reset();
    return fail(label, RES_FILE_CREATE_FAILED);
  };

  FOVA_Interface_RamReset(camera->link);
  FOVA_Interface_SendCommands(camera->link, word | fova::ctl::hold);
  // The camera chooses its bit depth from the settings just sent; a depth
  // sampled before them describes the previous settings, and a header that
  // disagrees with the frames would make the whole file unreadable.
  const uint8_t depth = FOVA_Interface_16BitEnabled(camera->link) ? 16 : 8;
  if (depth != header.depth) {
    header.depth = depth;
    header.encode(camera->stream_header);
    if (stream.rewrite_header() != RES_OK) return refuse_start();
  }
  // The set is described before the camera records a frame of it: a start
  // whose manifest cannot be written starts nothing.
  manifest_of(*camera) = new_manifest(*camera);
  fova::StreamManifest *manifest = manifest_of(*camera).get();
  stream.follow(manifest);
  if (!stream.close() || manifest == nullptr || !manifest->write()) return refuse_start();
  fova::link::wait_ms(100);
  FOVA_Interface_SendCommands(camera->link, word);
  camera->cont_acq_active = 1;
  return RES_OK;
}

namespace {

// One drain; the result code, not yet reported. Every gap it meets is
// recorded in `manifest` (when there is one) once the data that arrived are
// in the files.
int drain(FOVA_Camera &camera, double &memory_bytes, fova::StreamManifest *manifest) {
  FOVA_Interface *link = camera.link;
  const int64_t level = FOVA_Interface_CheckMemoryState(link);
  memory_bytes = static_cast<double>(level);
  // Whole blocks first, as many as the acquisition buffer holds; a level
  // beyond that leaves the rest, remainder included, for the next call.
  const int64_t fit =
      static_cast<int64_t>(fova::link::acquisition_buffer_capacity(link->data)) / block;
  const int64_t wanted = std::max<int64_t>(level, 0) / block;
  const auto blocks = static_cast<int32_t>(std::min(wanted, fit));
  const bool remainder_now = wanted <= fit;
  const auto remainder = static_cast<int32_t>(remainder_now ? level - wanted * block : 0);

  // The file first: while it cannot be written, the data stay in the camera.
  fova::StreamWriter stream(camera, fova::stream_state(camera), manifest);
  if (int result = stream.open_for_drain(); result != RES_OK) return result;
  // The transfers overwrite the snap held in the buffer.
  if (blocks > 0 || remainder > 0) camera.snap_valid = 0;

  const auto lost_in_transfer = [&](int code) {
    if (manifest != nullptr) manifest->lose(transfer_loss(code));
    return code;
  };
  // The blocks that reached the buffer have left the camera: they are
  // written even when a later block fails, which is then reported.
  int32_t arrived = 0;
  const bool blocks_failed = fova::link::read_memory_blocks(link, blocks, arrived) < 0;
  // A full camera memory has lost frames; what did arrive is kept all the
  // same, and the loss is reported once the data are on disk.
  bool memory_full = !blocks_failed && link->status == RES_MEMORY_FULL;

  if (int result = stream.take(int64_t{arrived} * block); result != RES_OK) {
    stream.close();
    return result;
  }
  if (blocks_failed) {
    if (!stream.close()) return RES_FILE_CREATE_FAILED;
    return lost_in_transfer(fova::link::transfer_failure(link));
  }

  int64_t last = 0;
  if (remainder_now) {
    last = FOVA_Interface_ReadNBlocks(link, -remainder);
    if (last < 0) {
      stream.close();
      return lost_in_transfer(fova::link::transfer_failure(link));
    }
    memory_full = memory_full || link->status == RES_MEMORY_FULL;
    if (int result = stream.take(last); result != RES_OK) {
      stream.close();
      return result;
    }
  }
  if (!stream.close()) return RES_FILE_CREATE_FAILED;
  if (memory_full) {
    // The camera dropped frames it had no room for after those it held;
    // how many it does not tell.
    if (manifest != nullptr) manifest->lose(fova::LossReason::camera_memory_full);
    return RES_MEMORY_FULL;
  }
  memory_bytes = static_cast<double>(int64_t{blocks} * block + last);
  return RES_OK;
}

}  // namespace

int FOVA_Get_Memory(FOVA_Camera *camera, double *memory_bytes) {
  constexpr const char *label = "FOVA_Get_Memory";
  if (!has_link(camera) || memory_bytes == nullptr) return fail(label, RES_NULL_POINTER);
  if (camera->cont_acq_active == 0) return fail(label, RES_INVALID_OPERATION);
  const int result = drain(*camera, *memory_bytes, manifest_of(*camera).get());
  return with_manifest(*camera, result, label);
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
  fova::StreamManifest *manifest = manifest_of(*camera).get();
  fova::StreamWriter stream(*camera, fova::stream_state(*camera), manifest);
  int result = ended;
  if (stream.open_for_stop() != RES_OK || !stream.finish()) result = RES_FILE_CREATE_FAILED;
  if (manifest != nullptr) {
    // What the camera still held when it went is lost, in unknown amount.
    if (ended == RES_NO_DEVICE) manifest->lose(fova::LossReason::camera_gone);
    manifest->stop(result == RES_OK);
  }
  return with_manifest(*camera, result, label);
}
