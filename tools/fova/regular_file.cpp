/*
 * Opens a path for reading once it has proved to be a regular file, then serves sizes and reads
 * from that one descriptor. Reads carry their own offset and leave no file position behind, so
 * calls to read_at do not depend on each other's order.
 */
#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "failure.h"
#include "paths.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

[[noreturn]] void refuse(const fs::path &path, mode_t mode) {
  throw Failure(shown(path) + " is " + kind_of_file(mode) + ", not a file that can be read");
}

}  // namespace

const char *kind_of_file(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

RegularFile::RegularFile(const fs::path &path) : path_(path) {
  // A look before the open keeps devices closed; the open cannot block on
  // a FIFO put there meanwhile, and the second look catches it.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    throw Failure("cannot open " + shown(path) + ": " + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) refuse(path, info.st_mode);
  // O_NONBLOCK is what lets the open of a FIFO return at once, and O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) throw Failure("cannot open " + shown(path) + ": " + std::strerror(errno));
  // The descriptor is closed by hand on refusal, since the destructor does not run when a
  // constructor throws.
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd_);
    refuse(path, info.st_mode);
  }
}

RegularFile::~RegularFile() { ::close(fd_); }

uintmax_t RegularFile::size() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    throw Failure("cannot read " + shown(path_) + ": " + std::strerror(errno));
  }
  return static_cast<uintmax_t>(info.st_size);
}

size_t RegularFile::read_at(void *into, size_t bytes, uintmax_t offset) const {
  auto *at = static_cast<uint8_t *>(into);
  size_t done = 0;
  while (done < bytes) {
    // pread may give fewer bytes than asked, hence the loop. For 64 bytes at offset 80 of a
    // 100-byte file it gives 20, then 0 at the end, and the caller gets 20.
    const ssize_t got = ::pread(fd_, at + done, bytes - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      throw Failure("cannot read " + shown(path_) + " at byte " + std::to_string(offset + done) +
                    ": " + std::strerror(errno));
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

}  // namespace fova::cli
