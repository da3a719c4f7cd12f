// Small file helpers for tests, the stamp of a stamped frame, and a limit
// on the size of files this process may write (a failing disk on demand).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fova_test {

std::vector<uint8_t> read_file(const std::string &path);
void write_file(const std::string &path, const std::vector<uint8_t> &bytes);

// The frame number the simulator's stamp scene puts in the first four bytes
// of every frame (little-endian).
uint32_t stamp_at(const uint8_t *frame);
// The stamps of every whole frame of `frame_bytes` in the stream files, in
// order.
std::vector<uint32_t> stamps_in(const std::vector<std::string> &files, size_t frame_bytes);

// While it lives, writes beyond `bytes` in any file fail with EFBIG (the
// signal that would kill the process is ignored meanwhile).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;
  ~FileSizeLimit();

 private:
  uint64_t saved_soft_;
  void (*saved_handler_)(int);
};

}  // namespace fova_test
