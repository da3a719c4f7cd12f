// A file the program reads, which may be anything a user names: only a
// regular file is opened, so a FIFO never blocks the reader and a device is
// never touched.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace fova::cli {

// What a file of this mode is, for a refusal: "a folder", "a FIFO", ...
const char *kind_of_file(mode_t mode);

class RegularFile {
 public:
  // Throws a Failure naming the path when it cannot be opened or holds
  // anything but a regular file (a FIFO, a device, a folder).
  explicit RegularFile(const std::filesystem::path &path);
  RegularFile(const RegularFile &) = delete;
  RegularFile &operator=(const RegularFile &) = delete;
  ~RegularFile();

  // Its size now, in bytes.
  uintmax_t size() const;

  // Reads up to `bytes` at `offset`; gives how many the file held there.
  // Throws a Failure on a read error.
  size_t read_at(void *into, size_t bytes, uintmax_t offset) const;

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace fova::cli
