/*
 * Owns one POSIX descriptor, with -1 standing for none. The three ways to open a file all pass
 * through open_checked(), which examines the opened descriptor rather than the path, so the file
 * checked is the file later written. Operations on an empty object report failure instead of
 * reaching the system.
 */
#include "files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fova {

RegularFile &RegularFile::operator=(RegularFile &&other) noexcept {
  // Without this test, self-assignment would close the descriptor and lose it.
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

RegularFile RegularFile::open_checked(const char *path, int flags) {
  // No following a symlink at the path, and no blocking on a FIFO with no
  // reader: such a path is refused, not waited on.
  const int fd = ::open(path, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return {};
  // Owned from here on, so each early return below closes it.
  RegularFile file(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  // Non-blocking mode was wanted for the open alone; the other status flags, O_APPEND among them,
  // are written back unchanged.
  const int status = fcntl(fd, F_GETFL);
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return {};
  return file;
}

RegularFile RegularFile::create(const char *path) {
  // Emptied only once it is known to be a regular file.
  RegularFile file = open_checked(path, O_WRONLY | O_CREAT);
  if (file.is_open() && !file.truncate(0)) return {};
  return file;
}

RegularFile RegularFile::create_new(const char *path) {
  // O_EXCL makes an existing name fail with EEXIST, which ExportFile relies on to try its next
  // name.
  return open_checked(path, O_RDWR | O_CREAT | O_EXCL);
}

RegularFile RegularFile::open_for_append(const char *path) {
  return open_checked(path, O_WRONLY | O_APPEND);
}

FileIdentity RegularFile::identity() const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return {};
  return {st.st_dev, st.st_ino};
}

int64_t RegularFile::size() const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

size_t RegularFile::write(const void *data, size_t bytes) {
  const auto *at = static_cast<const uint8_t *>(data);
  size_t done = 0;
  // A partial write continues where it stopped: 60 of 100 bytes taken leaves 40 for the next pass.
  // An interrupted call is repeated; any other error ends the loop with the count so far.
  while (fd_ >= 0 && done < bytes) {
    const ssize_t n = ::write(fd_, at + done, bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

bool RegularFile::write_at(const void *data, size_t bytes, int64_t offset) {
  // One attempt only: a partial write counts as failure.
  return fd_ >= 0 &&
         pwrite(fd_, data, bytes, static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes);
}

bool RegularFile::truncate(int64_t bytes) {
  return fd_ >= 0 && ftruncate(fd_, static_cast<off_t>(bytes)) == 0;
}

bool RegularFile::sync() { return fd_ >= 0 && fdatasync(fd_) == 0; }

bool RegularFile::close() {
  if (fd_ < 0) return false;
  const bool closed = ::close(fd_) == 0;
  // Forgotten even when the close fails, so a second call cannot close a number since reused.
  fd_ = -1;
  return closed;
}

bool regular_or_absent(const char *path) {
  struct stat st {};
  // lstat looks at a symlink itself, not its target. Errors other than ENOENT count as refusal.
  if (lstat(path, &st) == 0) return S_ISREG(st.st_mode);
  return errno == ENOENT;
}

}  // namespace fova
