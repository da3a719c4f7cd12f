// The files the SDK writes are regular files it opened itself: never a
// symlink, FIFO, device or folder that happens to sit at the path. One open
// descriptor of such a file, and the few checked operations on it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace fova {

// Which file a descriptor is: the same name may later hold another one.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity &) const = default;
};

class RegularFile {
 public:
  RegularFile() = default;
  RegularFile(RegularFile &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  RegularFile &operator=(RegularFile &&other) noexcept;
  RegularFile(const RegularFile &) = delete;
  RegularFile &operator=(const RegularFile &) = delete;
  ~RegularFile() { close(); }

  // Creates `path`, or empties the regular file already there.
  static RegularFile create(const char *path);
  // Creates `path`, which must not exist yet; readable too (libtiff reads
  // back what it wrote). The mode is 0666 less the umask, as for any file
  // a program creates.
  static RegularFile create_new(const char *path);
  // Opens the existing regular file at `path` for appending; never creates.
  static RegularFile open_for_append(const char *path);

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  FileIdentity identity() const;
  int64_t size() const;  // -1 when it cannot be told

  // Writes all `bytes` at the end (or the current offset); gives how many
  // reached the file, fewer when the disk is full or a limit is reached.
  size_t write(const void *data, size_t bytes);
  bool write_at(const void *data, size_t bytes, int64_t offset);
  bool truncate(int64_t bytes);
  bool sync();  // the data on the disk (fdatasync)
  bool close();

 private:
  explicit RegularFile(int fd) : fd_(fd) {}
  static RegularFile open_checked(const char *path, int flags);

  int fd_ = -1;
};

// True when nothing but a regular file (or nothing at all) is at `path`; a
// symlink, even to a regular file, is refused.
bool regular_or_absent(const char *path);

}  // namespace fova
