// Every file the program writes itself is written whole or not at all: a
// failed write (a full disk, a file-size limit, a folder that went away)
// never leaves a torn file behind, and never costs the file that was there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace fova::cli {

// Writes `bytes` to a new temporary file beside `path`, flushes it to the
// disk and renames it over `path`. On any failure the temporary is removed,
// a file already at `path` stays as it was, and a Failure names the path,
// the system's reason and what was kept. Anything at `path` but a regular
// file (a folder, a symlink, a FIFO) is refused, neither replaced nor
// written through.
void write_file_atomically(const std::filesystem::path &path, std::span<const uint8_t> bytes);
void write_file_atomically(const std::filesystem::path &path, std::string_view text);

// A file too large to hold in memory, written whole or not at all: it is
// written to a temporary file beside `path` (through fd()), and commit()
// flushes it to the disk and renames it over `path`. Destroyed without a
// successful commit, the temporary is removed and `path` stays as it was.
class AtomicFile {
 public:
  // Throws a Failure, as write_file_atomically does, for anything at `path`
  // but a regular file, or when no temporary can be created beside it.
  explicit AtomicFile(const std::filesystem::path &path);
  AtomicFile(const AtomicFile &) = delete;
  AtomicFile &operator=(const AtomicFile &) = delete;
  ~AtomicFile();

  int fd() const { return fd_; }

  // Throws a Failure naming the path and the system's reason.
  void commit();
  // The Failure for a write through fd() that failed with `error` (an errno).
  [[noreturn]] void fail(int error) const;

 private:
  std::filesystem::path path_;
  std::filesystem::path temporary_;
  bool existed_ = false;
  int fd_ = -1;
};

}  // namespace fova::cli
