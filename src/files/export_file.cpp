#include "files/export_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fova {
namespace {

// Names a temporary beside `target`: hidden, with the process and a try
// number, short enough for any file system's name limit. False when the
// name does not fit.
bool temporary_name(char (&out)[PATH_MAX], const char *target, int attempt) {
  const char *slash = std::strrchr(target, '/');
  const int folder = slash == nullptr ? 0 : static_cast<int>(slash - target + 1);
  const char *base = target + folder;
  constexpr int kept = 200;  // of the target's own name
  const int n = std::snprintf(out, sizeof out, "%.*s.%.*s.%ld.%d.tmp", folder, target, kept, base,
                              static_cast<long>(getpid()), attempt);
  return n > 0 && static_cast<size_t>(n) < sizeof out;
}

}  // namespace

ExportFile::ExportFile(const char *path) : target_(path) {
  if (!regular_or_absent(path)) return;
  // Another writer of the same target may hold a name: try the next.
  constexpr int attempts = 100;
  for (int attempt = 0; attempt < attempts && !file_.is_open(); ++attempt) {
    if (!temporary_name(temporary_, path, attempt)) break;
    file_ = RegularFile::create_new(temporary_);
    if (!file_.is_open() && errno != EEXIST) break;
  }
  if (!file_.is_open()) temporary_[0] = '\0';
}

void ExportFile::write(const void *data, size_t bytes) {
  if (file_.write(data, bytes) != bytes) failed_ = true;
}

bool ExportFile::commit() {
  const bool whole = open() && !failed_ && file_.sync() && file_.close();
  // The target is checked again: a symlink put there meanwhile is not
  // replaced either.
  if (!whole || !regular_or_absent(target_) || std::rename(temporary_, target_) != 0) {
    discard();
    return false;
  }
  temporary_[0] = '\0';
  return true;
}

void ExportFile::discard() {
  file_.close();
  if (temporary_[0] != '\0') unlink(temporary_);
  temporary_[0] = '\0';
}

}  // namespace fova
