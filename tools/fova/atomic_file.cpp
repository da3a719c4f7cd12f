#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <utility>

#include "failure.h"
#include "paths.h"
#include "regular_file.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

class Temporary {
 public:
  // A new file beside `target`, created as a plain create would make it
  // (mode 0666 less the umask) under a name no other writer has; open for
  // reading too, since a TIFF writer reads back the directories it links.
  explicit Temporary(const fs::path &target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::random_device random;
    for (int attempt = 0; attempt < 64 && fd_ < 0; ++attempt) {
      char suffix[24];
      std::snprintf(suffix, sizeof suffix, ".%08x%08x.part", random(), random());
      path_ = folder / ("." + target.filename().string() + suffix);
      fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) path_.clear();
  }
  Temporary(const Temporary &) = delete;
  Temporary &operator=(const Temporary &) = delete;
  ~Temporary() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  bool created() const { return fd_ >= 0; }

  // Hands the file to another owner, who removes it unless it is kept.
  std::pair<fs::path, int> release() {
    std::pair<fs::path, int> file{std::move(path_), fd_};
    path_.clear();
    fd_ = -1;
    return file;
  }

  bool write_all(std::span<const uint8_t> bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return true;
  }

  // Flushes, closes and renames the file over `target`; it is then no
  // longer this object's to remove.
  bool commit(const fs::path &target) {
    if (::fdatasync(fd_) != 0) return false;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 || ::rename(path_.c_str(), target.c_str()) != 0) return false;
    path_.clear();
    return true;
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

// The folder's entry of the new name reaches the disk too; the file is
// complete at its path whether or not this succeeds.
void sync_folder_of(const fs::path &path) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Refuses what must not be replaced or written through; gives whether a
// regular file is there.
bool check_target(const fs::path &path) {
  struct stat existing {};
  const bool exists = ::lstat(path.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    throw Failure("cannot write " + shown(path) + ": it is " + kind_of_file(existing.st_mode) +
                  ", not a file; nothing was written");
  }
  return exists;
}

[[noreturn]] void refuse_write(const fs::path &path, bool existed, int error) {
  const std::string why = error != 0 ? std::strerror(error) : "the file stayed short";
  throw Failure("cannot write " + shown(path) + ": " + why +
                (existed ? " (the file already there is kept as it was)" : " (no file was made)"));
}

}  // namespace

void write_file_atomically(const fs::path &path, std::span<const uint8_t> bytes) {
  const bool exists = check_target(path);
  // A write that stops short without an error leaves errno as it was.
  errno = 0;
  Temporary temporary(path);
  if (temporary.created() && temporary.write_all(bytes) && temporary.commit(path)) {
    sync_folder_of(path);
    return;
  }
  refuse_write(path, exists, errno);
}

AtomicFile::AtomicFile(const fs::path &path) : path_(path), existed_(check_target(path)) {
  errno = 0;
  Temporary temporary(path);
  if (!temporary.created()) refuse_write(path_, existed_, errno);
  std::tie(temporary_, fd_) = temporary.release();
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void AtomicFile::commit() {
  errno = 0;
  const int fd = fd_;
  fd_ = -1;
  if (::fdatasync(fd) != 0 || ::close(fd) != 0 ||
      ::rename(temporary_.c_str(), path_.c_str()) != 0) {
    refuse_write(path_, existed_, errno);
  }
  temporary_.clear();
  sync_folder_of(path_);
}

void AtomicFile::fail(int error) const { refuse_write(path_, existed_, error); }

void write_file_atomically(const fs::path &path, std::string_view text) {
  write_file_atomically(path,
                        std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
}

}  // namespace fova::cli
