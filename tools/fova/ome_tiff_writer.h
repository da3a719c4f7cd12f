// Frames written one by one as the pages of an OME-TIFF file, whole or not
// at all: the pages go to a temporary file that finish() puts in place, so
// memory holds one frame whatever the length of the series.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "tiff_options.h"

namespace fova::cli {

struct PageFormat {
  int rows = 0;
  int cols = 0;
  int bits = 8;  // 8 or 16
  uintmax_t pages = 0;
};

// The size of the file for `format` and a first-page description of
// `description_bytes`: the pages, a directory each, and the header.
uintmax_t ome_tiff_bytes(const PageFormat &format, uintmax_t description_bytes);

class OmeTiffWriter {
 public:
  // `description` (the OME-XML) goes into the first page. Throws a Failure
  // when the file cannot be created.
  OmeTiffWriter(const std::filesystem::path &path, const PageFormat &format,
                const std::string &description);
  OmeTiffWriter(const OmeTiffWriter &) = delete;
  OmeTiffWriter &operator=(const OmeTiffWriter &) = delete;
  ~OmeTiffWriter();

  // Writes the next page from a frame's bytes as the stream files hold
  // them (16-bit values little-endian). Throws a Failure on a write error.
  void add(std::span<const uint8_t> frame);
  uintmax_t pages() const { return written_; }

  // Puts the file in place once every page is written; throws a Failure
  // (and leaves the path as it was) otherwise.
  void finish();

 private:
  [[noreturn]] void fail(const std::string &what);

  std::filesystem::path path_;
  PageFormat format_;
  std::string description_;
  AtomicFile file_;
  std::string error_;  // libtiff's first complaint
  std::unique_ptr<TIFF, TiffCloser> tif_;
  std::vector<uint8_t> page_;  // the frame in the machine's order
  uintmax_t written_ = 0;
};

}  // namespace fova::cli
