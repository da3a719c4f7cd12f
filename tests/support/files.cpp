/*
 * Reads and writes whole files, extracts frame stamps from stream files and lowers the process's
 * file size limit for a scope. stamps_in builds on read_file and stamp_at; a file that cannot be
 * opened reads as empty and so adds no stamps.
 */
#include "support/files.h"

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <iterator>

namespace fova_test {

std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char *>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of int. Bytes 01
// 02 00 00 give 513.
uint32_t stamp_at(const uint8_t *frame) {
  return uint32_t{frame[0]} | uint32_t{frame[1]} << 8 | uint32_t{frame[2]} << 16 |
         uint32_t{frame[3]} << 24;
}

std::vector<uint32_t> stamps_in(const std::vector<std::string> &files, size_t frame_bytes) {
  std::vector<uint32_t> all;
  for (const std::string &name : files) {
    const auto bytes = read_file(name);
    // Frames start at byte 3, and a partial last frame is dropped: 12 bytes with 4-byte frames
    // give stamps at 3 and 7.
    for (size_t at = 3; at + frame_bytes <= bytes.size(); at += frame_bytes) {
      all.push_back(stamp_at(bytes.data() + at));
    }
  }
  return all;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  saved_soft_ = limit.rlim_cur;
  saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit moves, so the destructor may raise it again without privileges.
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = saved_soft_;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, saved_handler_);
}

}  // namespace fova_test
