// An export the SDK writes (raw image, TIFF, correlation image): whole or
// not at all. The bytes go to a new temporary file beside the target, in the
// same folder, and replace the target only once they are all written and on
// the disk; any failure removes the temporary and leaves whatever was at the
// path as it was. A target that is anything but a regular file (a symlink
// above all) is refused, neither replaced nor written through.
#pragma once

#include <climits>
#include <cstddef>

#include "files/regular_file.h"

namespace fova {

class ExportFile {
 public:
  // Creates the temporary for `path`; check open().
  explicit ExportFile(const char *path);
  ExportFile(const ExportFile &) = delete;
  ExportFile &operator=(const ExportFile &) = delete;
  ~ExportFile() { discard(); }

  bool open() const { return file_.is_open(); }
  // The temporary's descriptor, for writers that need one (libtiff);
  // report their failures with fail().
  int fd() const { return file_.fd(); }

  // Writes all `bytes`; any shortfall fails the file.
  void write(const void *data, size_t bytes);
  void fail() { failed_ = true; }

  // Puts the file in the target's place; false, with the temporary removed
  // and the target untouched, when anything failed on the way.
  bool commit();

 private:
  void discard();

  const char *target_;  // the caller's, alive for the call
  char temporary_[PATH_MAX] = {};
  RegularFile file_;
  bool failed_ = false;
};

}  // namespace fova
