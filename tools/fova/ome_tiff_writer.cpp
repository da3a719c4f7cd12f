/*
 * Writes frames through libtiff into the temporary of an AtomicFile. The constructor picks classic
 * TIFF or BigTIFF from the estimated size, add() takes one frame per page, and finish() checks the
 * page count, closes libtiff and commits. A failure drops the libtiff handle, so the writer cannot
 * be used after one.
 */
#include "ome_tiff_writer.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "failure.h"
#include "paths.h"
#include "tiff_options.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

// A directory of the tags below, with its values, and room for the
// alignment libtiff adds.
constexpr uintmax_t page_directory_bytes = 256;
// Classic TIFF has 32-bit offsets, and the choice between the formats must be made before the
// first page is written.
constexpr uintmax_t classic_limit = uintmax_t{0xF0000000};  // 4 GiB less a margin

}  // namespace

uintmax_t ome_tiff_bytes(const PageFormat &format, uintmax_t description_bytes) {
  // The cast comes first so that the product is not computed in int. For example, 100 pages of 32
  // x 64 at 16 bits with a 1,000-byte description give 16 + 1,000 + 100 * (4,096 + 256) = 436,216
  // bytes.
  const uintmax_t frame = static_cast<uintmax_t>(format.rows) * format.cols * (format.bits / 8);
  return 16 + description_bytes + format.pages * (frame + page_directory_bytes);
}

OmeTiffWriter::OmeTiffWriter(const fs::path &path, const PageFormat &format,
                             const std::string &description)
    : path_(path),
      format_(format),
      description_(description),
      file_(path),
      page_(static_cast<size_t>(format.rows) * format.cols * (format.bits / 8)) {
  const TiffOptions options = quiet_tiff_options(error_);
  // libtiff closes what it was given: a second descriptor of the file, so
  // that the temporary stays open for the flush before the rename.
  const int fd = ::dup(file_.fd());
  if (fd < 0) file_.fail(errno);
  const bool big = ome_tiff_bytes(format, description.size()) > classic_limit;
  tif_.reset(TIFFFdOpenExt(fd, path.c_str(), big ? "w8" : "w", options.get()));
  // No TIFF handle took over the duplicate descriptor, so it is closed by hand.
  if (!tif_) {
    ::close(fd);
    fail("cannot start the TIFF file");
  }
}

OmeTiffWriter::~OmeTiffWriter() = default;

void OmeTiffWriter::fail(const std::string &what) {
  // Saved first, because closing the TIFF may change errno. A nonzero value is reported as the
  // system's error, otherwise libtiff's own message is used.
  const int error = errno;
  tif_.reset();
  if (error != 0) file_.fail(error);
  throw Failure("cannot write " + shown(path_) + ": " + what +
                (error_.empty() ? "" : " (" + error_ + ")") + "; no file was made");
}

void OmeTiffWriter::add(std::span<const uint8_t> frame) {
  TIFF *tif = tif_.get();
  // Copied because the swap below works in place and the input is read-only. The frame must hold
  // at least page_.size() bytes.
  std::memcpy(page_.data(), frame.data(), page_.size());
  if (format_.bits == 16 && std::endian::native == std::endian::big) {
    TIFFSwabArrayOfShort(reinterpret_cast<uint16_t *>(page_.data()),
                         static_cast<tmsize_t>(page_.size() / 2));
  }
  // Cleared so that fail() does not report an error left by an earlier call.
  errno = 0;
  const bool tagged =
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(format_.cols)) &&
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(format_.rows)) &&
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(format_.bits)) &&
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t{1}) &&
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(format_.rows)) &&
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
      TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
      TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) &&
      // Readers look for the document in the first page only.
      (written_ != 0 || TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description_.c_str()));
  // One strip holds the whole page, hence strip 0. TIFFWriteDirectory ends the page and starts an
  // empty directory, which is why the tags are set again for each frame.
  if (!tagged ||
      TIFFWriteEncodedStrip(tif, 0, page_.data(), static_cast<tmsize_t>(page_.size())) < 0 ||
      TIFFWriteDirectory(tif) == 0) {
    fail("page " + std::to_string(written_ + 1) + " could not be written");
  }
  ++written_;
}

void OmeTiffWriter::finish() {
  if (written_ != format_.pages) {
    fail(std::to_string(written_) + " of " + std::to_string(format_.pages) + " pages were written");
  }
  errno = 0;
  if (TIFFFlush(tif_.get()) != 1) fail("the file could not be completed");
  // Closed before the commit, so that libtiff is done with the file when it is put in place.
  tif_.reset();
  file_.commit();
}

}  // namespace fova::cli
