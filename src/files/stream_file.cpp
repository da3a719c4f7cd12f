#include "files/stream_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "protocol/endpoints.h"
#include "protocol/frame_layout.h"

namespace fova {
namespace {

using layout::FileHeader;

constexpr int64_t header_bytes = FileHeader::bytes;
constexpr int64_t largest_file = (int64_t{1} << 30) - 1;
// Room for frames beside the header.
constexpr int64_t largest_payload = largest_file + 1 - header_bytes;

// Write-back of a stream file is started as it is written and waited for a
// drain later, so the page cache holds little of it and the syncs at a
// roll-over and at the stop find almost nothing left to do. These are
// pacing only: the syncs report whether the data reached the disk.
void start_write_back([[maybe_unused]] int fd, [[maybe_unused]] int64_t from,
                      [[maybe_unused]] int64_t bytes) {
#if defined(__linux__)
  if (bytes > 0) sync_file_range(fd, from, bytes, SYNC_FILE_RANGE_WRITE);
#endif
}

void wait_for_write_back([[maybe_unused]] int fd, [[maybe_unused]] int64_t from,
                         [[maybe_unused]] int64_t bytes) {
#if defined(__linux__)
  if (bytes > 0) {
    sync_file_range(
        fd, from, bytes,
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  }
#endif
}

// A header of 0 rows or columns comes only from settings no setter makes;
// one byte keeps the arithmetic defined.
int64_t frame_bytes_of(const uint8_t (&header)[header_bytes]) {
  return std::max<int64_t>(static_cast<int64_t>(FileHeader::decode(header).frame_bytes()), 1);
}

}  // namespace

bool set_stream_name(char (&field)[stream_name_field], const char *base, const char *suffix) {
  const int n = std::snprintf(field, stream_name_field, "%s%s", base, suffix);
  if (n < 0 || static_cast<size_t>(n) >= stream_name_field) {
    field[0] = '\0';
    return false;
  }
  return true;
}

int StreamWriter::create_first() {
  state_ = StreamState{};
  state_.frame_bytes = frame_bytes_of(camera_.stream_header);
  return create_current();
}

int StreamWriter::rewrite_header() {
  if (!file_.write_at(camera_.stream_header, header_bytes, 0)) return RES_FILE_CREATE_FAILED;
  state_.frame_bytes = frame_bytes_of(camera_.stream_header);
  return RES_OK;
}

int StreamWriter::open_for_drain() {
  if (state_.file_pending) return create_current();
  return open_for_stop();
}

int StreamWriter::open_for_stop() {
  if (!state_.has_file) return RES_FILE_CREATE_FAILED;
  file_ = RegularFile::open_for_append(camera_.stream_path);
  // The name may hold another file by now (moved, removed, replaced): only
  // the stream's own file is written.
  if (!file_.is_open() || !(file_.identity() == state_.file)) {
    file_.close();
    return RES_FILE_CREATE_FAILED;
  }
  written_from_ = file_.size();
  written_ = 0;
  if (state_.cut_pending && !cut_to_whole_frames()) {
    file_.close();
    return RES_FILE_CREATE_FAILED;
  }
  return RES_OK;
}

int StreamWriter::take(int64_t bytes) {
  if (bytes <= 0) return RES_OK;
  state_.taken += bytes;
  const int64_t dropped = std::min(state_.skip, bytes);
  state_.skip -= dropped;
  const int result = append(camera_.link->data + dropped, bytes - dropped);
  if (result != RES_OK) {
    // What did not reach the file is lost, and with it the start of the
    // frame it tore: the file goes back to its last whole frame, and
    // writing resumes where the camera's byte stream next starts a frame.
    const int64_t frame = state_.frame_bytes;
    state_.skip = (frame - state_.taken % frame) % frame;
    state_.cut_pending = true;
    if (file_.is_open()) cut_to_whole_frames();
    note_size();
    if (manifest_ != nullptr) manifest_->lose_written((state_.taken + state_.skip) / frame);
  }
  return result;
}

bool StreamWriter::close() {
  if (!file_.is_open()) return true;
  note_size();
  wait_for_write_back(file_.fd(), state_.written_back_from, state_.written_back_bytes);
  state_.written_back_from = written_from_;
  state_.written_back_bytes = written_;
  return file_.close();
}

bool StreamWriter::finish() {
  const bool trimmed = cut_to_whole_frames();
  note_size();
  const bool synced = file_.sync();
  return file_.close() && trimmed && synced;
}

int StreamWriter::append(const uint8_t *data, int64_t bytes) {
  // A file ends at its last whole frame within 2^30 bytes; a chunk that
  // would go beyond fills the file up to there and goes on in the next.
  const int64_t frame = state_.frame_bytes;
  const int64_t file_end = header_bytes + largest_payload / frame * frame;
  if (camera_.stream_bytes + bytes <= file_end) return write(data, bytes);
  const int64_t keep = std::clamp<int64_t>(file_end - camera_.stream_bytes, 0, bytes);
  if (int result = write(data, keep); result != RES_OK) return result;
  if (!close_complete()) return RES_FILE_CREATE_FAILED;
  if (int result = roll_over(); result != RES_OK) return result;
  return write(data + keep, bytes - keep);
}

int StreamWriter::write(const uint8_t *data, int64_t bytes) {
  // In pieces of one transfer block, as the data arrived: large single
  // writes are no faster and hold more of the page cache at once.
  while (bytes > 0) {
    const auto piece = static_cast<size_t>(std::min<int64_t>(bytes, geom::piece_bytes));
    const size_t done = file_.write(data, piece);
    camera_.stream_bytes += static_cast<int64_t>(done);
    start_write_back(file_.fd(), written_from_ + written_, static_cast<int64_t>(done));
    written_ += static_cast<int64_t>(done);
    if (done != piece) return RES_FILE_CREATE_FAILED;
    data += piece;
    bytes -= static_cast<int64_t>(piece);
  }
  return RES_OK;
}

int StreamWriter::roll_over() {
  // stream_path names the next file from here on, created or not.
  state_.has_file = false;
  state_.file_pending = true;
  if (camera_.stream_file_index == INT32_MAX) return RES_FILE_CREATE_FAILED;
  camera_.stream_file_index += 1;
  char number[24];
  std::snprintf(number, sizeof number, "%d.fova", camera_.stream_file_index);
  if (!set_stream_name(camera_.stream_path, camera_.stream_base_path, number)) {
    return RES_FILE_CREATE_FAILED;
  }
  return create_current();
}

int StreamWriter::create_current() {
  file_ = RegularFile::create(camera_.stream_path);
  if (!file_.is_open()) return RES_FILE_CREATE_FAILED;
  camera_.stream_bytes = 0;
  written_from_ = 0;
  written_ = 0;
  if (write(camera_.stream_header, header_bytes) != RES_OK) {
    // Without its whole header it is no stream file.
    file_.close();
    unlink(camera_.stream_path);
    return RES_FILE_CREATE_FAILED;
  }
  state_.file = file_.identity();
  state_.has_file = true;
  state_.file_pending = false;
  state_.cut_pending = false;
  state_.written_back_from = 0;
  state_.written_back_bytes = 0;
  if (manifest_ != nullptr) manifest_->begin_file(camera_.stream_path);
  return RES_OK;
}

bool StreamWriter::close_complete() {
  note_size();
  // A full file reaches the disk before the next one begins.
  const bool synced = file_.sync();
  return file_.close() && synced;
}

bool StreamWriter::cut_to_whole_frames() {
  const int64_t size = file_.size();
  if (size < header_bytes) return false;
  const int64_t frame = state_.frame_bytes;
  const int64_t whole = header_bytes + (size - header_bytes) / frame * frame;
  if (whole != size && !file_.truncate(whole)) return false;
  camera_.stream_bytes -= size - whole;
  state_.cut_pending = false;
  return true;
}

void StreamWriter::note_size() {
  if (manifest_ != nullptr && file_.is_open()) manifest_->file_size(file_.size());
}

}  // namespace fova
