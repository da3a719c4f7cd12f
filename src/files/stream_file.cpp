#include "files/stream_file.h"

#include <algorithm>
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

}  // namespace

bool set_stream_name(char (&field)[stream_name_field], const char *base, const char *suffix) {
  const int n = std::snprintf(field, stream_name_field, "%s%s", base, suffix);
  if (n < 0 || static_cast<size_t>(n) >= stream_name_field) {
    field[0] = '\0';
    return false;
  }
  return true;
}

bool StreamWriter::open_for_append() { return open(camera_.stream_path, "ab"); }

int StreamWriter::append(int64_t bytes) {
  const uint8_t *data = camera_.link->data;
  if (camera_.stream_bytes + bytes <= largest_file) return write(data, bytes);

  const int64_t frame = frame_bytes();
  // What fills this file up to its last whole frame; never negative, even if
  // an earlier failure left a partial frame in it.
  const int64_t keep = std::clamp<int64_t>(
      frame > 0 ? largest_payload / frame * frame + header_bytes - camera_.stream_bytes : 0, 0,
      bytes);
  if (int result = write(data, keep); result != RES_OK) return result;
  if (!close()) return RES_FILE_CREATE_FAILED;

  camera_.stream_file_index += 1;
  char number[24];
  std::snprintf(number, sizeof number, "%d.fova", camera_.stream_file_index);
  if (!set_stream_name(camera_.stream_path, camera_.stream_base_path, number) ||
      !open(camera_.stream_path, "wb")) {
    return RES_FILE_CREATE_FAILED;
  }
  camera_.stream_bytes = 0;
  if (int result = write(camera_.stream_header, header_bytes); result != RES_OK) return result;
  return write(data + keep, bytes - keep);
}

bool StreamWriter::close() {
  if (!file_) return true;
  camera_.stream_file = nullptr;
  const bool closed = file_->close();
  file_.reset();
  return closed;
}

bool StreamWriter::open(const char *path, const char *mode) {
  close();
  file_.emplace(path, mode);
  if (!file_->open()) {
    file_.reset();
    return false;
  }
  camera_.stream_file = file_->stream();
  return true;
}

int StreamWriter::write(const void *data, int64_t bytes) {
  // In pieces of one transfer block, as the data arrived: large single
  // writes are no faster and hold more of the page cache at once.
  const auto *at = static_cast<const uint8_t *>(data);
  while (bytes > 0) {
    const auto piece = static_cast<size_t>(std::min<int64_t>(bytes, geom::piece_bytes));
    const size_t written = file_->write(at, piece);
    camera_.stream_bytes += static_cast<int64_t>(written);
    if (written != piece) return RES_FILE_CREATE_FAILED;
    at += piece;
    bytes -= static_cast<int64_t>(piece);
  }
  return RES_OK;
}

int64_t StreamWriter::frame_bytes() const {
  return int64_t{camera_.link->settings->n_pixels} *
         FileHeader::decode(camera_.stream_header).value_bytes();
}

}  // namespace fova
