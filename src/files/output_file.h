// A file the SDK writes, held open for the length of one call. Every write is
// checked: a short write (full disk, size limit) is a failure that the
// caller reports, never a success, and the file is closed in every case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace fova {

class OutputFile {
 public:
  // Opens `path` with the fopen `mode` ("wb", "ab", "w"); check open().
  OutputFile(const char *path, const char *mode) : file_(std::fopen(path, mode)) {}
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  ~OutputFile() { close(); }

  bool open() const { return file_ != nullptr; }
  std::FILE *stream() const { return file_; }

  // Writes all `bytes`; gives how many reached the stream. Any shortfall
  // marks the file failed.
  size_t write(const void *data, size_t bytes) {
    if (file_ == nullptr) return 0;
    const size_t written = std::fwrite(data, 1, bytes, file_);
    if (written != bytes) failed_ = true;
    return written;
  }

  // Closes the file; false when it was never open, a write failed, or the
  // data did not reach the file at the close.
  bool close() {
    if (file_ == nullptr) return false;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return closed && !failed_;
  }

 private:
  std::FILE *file_;
  bool failed_ = false;
};

}  // namespace fova
