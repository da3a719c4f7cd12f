#include "files/tiff_pages.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

namespace fova {
namespace {

// The file under libtiff: the bytes from `base` on stay in memory and reach
// the file in large pieces. libtiff only ever goes back a little way (to link
// the previous page's directory to the next), so everything but the last
// stretch can be written out as the file grows; a touch further back goes
// straight to the file.
class BufferedFile {
 public:
  // `fd` stays its owner's: the writer only writes and reads through it.
  explicit BufferedFile(int fd) : fd_(fd) { window_.reserve(flush_at + keep); }
  BufferedFile(const BufferedFile &) = delete;
  BufferedFile &operator=(const BufferedFile &) = delete;

  tmsize_t write(const void *data, tmsize_t size) {
    if (size < 0) return -1;
    const auto *bytes = static_cast<const uint8_t *>(data);
    uint64_t at = position_;
    size_t left = static_cast<size_t>(size);
    // The part before the window goes to the file directly.
    if (at < base_) {
      const size_t direct = static_cast<size_t>(std::min<uint64_t>(left, base_ - at));
      if (!pwrite_all(bytes, direct, at)) return -1;
      bytes += direct, at += direct, left -= direct;
    }
    if (left > 0) {
      const size_t offset = static_cast<size_t>(at - base_);
      // Overwrite what the window holds, append the rest.
      const size_t inside = std::min(left, window_.size() > offset ? window_.size() - offset : 0);
      std::memcpy(window_.data() + offset, bytes, inside);
      if (window_.size() < offset) window_.resize(offset);
      window_.insert(window_.end(), bytes + inside, bytes + left);
      at += left;
    }
    position_ = at;
    size_ = std::max(size_, position_);
    if (window_.size() >= flush_at + keep && !flush(window_.size() - keep)) return -1;
    return size;
  }

  tmsize_t read(void *data, tmsize_t size) {
    if (size < 0) return -1;
    auto *bytes = static_cast<uint8_t *>(data);
    const uint64_t end = std::min<uint64_t>(position_ + static_cast<uint64_t>(size), size_);
    uint64_t at = position_;
    while (at < end) {
      size_t got = 0;
      if (at < base_) {
        const size_t want = static_cast<size_t>(std::min(end, base_) - at);
        const ssize_t n = pread(fd_, bytes, want, static_cast<off_t>(at));
        if (n <= 0) break;
        got = static_cast<size_t>(n);
      } else {
        got = static_cast<size_t>(end - at);
        std::memcpy(bytes, window_.data() + (at - base_), got);
      }
      bytes += got, at += got;
    }
    const auto done = static_cast<tmsize_t>(at - position_);
    position_ = at;
    return done;
  }

  toff_t seek(toff_t offset, int whence) {
    uint64_t to = offset;
    if (whence == SEEK_CUR) to = position_ + offset;
    if (whence == SEEK_END) to = size_ + offset;
    position_ = to;
    return to;
  }

  toff_t size() const { return size_; }

  // Writes out what is left; false when any write failed.
  bool finish() {
    flush(window_.size());
    // Seeks past the end without writing leave a hole the file must cover.
    if (!failed_ && ftruncate(fd_, static_cast<off_t>(size_)) != 0) failed_ = true;
    return !failed_;
  }

  bool failed() const { return failed_; }

 private:
  static constexpr size_t flush_at = 4u << 20;
  static constexpr size_t keep = 64u << 10;

  bool pwrite_all(const uint8_t *data, size_t bytes, uint64_t at) {
    while (bytes > 0 && !failed_) {
      const ssize_t n = pwrite(fd_, data, bytes, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        failed_ = true;
      else
        data += n, bytes -= static_cast<size_t>(n), at += static_cast<uint64_t>(n);
    }
    return !failed_;
  }

  // Writes the first `bytes` of the window to the file and drops them.
  bool flush(size_t bytes) {
    if (bytes == 0) return !failed_;
    if (!pwrite_all(window_.data(), bytes, base_)) return false;
    window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(bytes));
    base_ += bytes;
    return true;
  }

  int fd_;
  std::vector<uint8_t> window_;
  uint64_t base_ = 0;      // file offset of window_[0]
  uint64_t position_ = 0;  // where libtiff reads or writes next
  uint64_t size_ = 0;      // the file's length as libtiff sees it
  bool failed_ = false;
};

BufferedFile &file_of(thandle_t handle) { return *static_cast<BufferedFile *>(handle); }

tmsize_t read_proc(thandle_t h, void *data, tmsize_t size) { return file_of(h).read(data, size); }
tmsize_t write_proc(thandle_t h, void *data, tmsize_t size) { return file_of(h).write(data, size); }
toff_t seek_proc(thandle_t h, toff_t offset, int whence) { return file_of(h).seek(offset, whence); }
int close_proc(thandle_t) { return 0; }  // the file's owner closes it
toff_t size_proc(thandle_t h) { return file_of(h).size(); }
int map_proc(thandle_t, void **, toff_t *) { return 0; }
void unmap_proc(thandle_t, void *, toff_t) {}

// libtiff's complaints are answered by the result code, not printed.
int quiet(TIFF *, void *, const char *, const char *, va_list) { return 1; }

struct OptionsDeleter {
  void operator()(TIFFOpenOptions *options) const { TIFFOpenOptionsFree(options); }
};

bool set_page_tags(TIFF *tif, const TiffPages &p, uint32_t page) {
  const auto cap = [](uint32_t v) { return static_cast<uint16_t>(std::min<uint32_t>(v, 65535)); };
  return TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.columns) &&
         TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.rows) &&
         TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8 * p.bytes_per_pixel)) &&
         TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) &&
         TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t{1}) &&
         TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.rows) &&
         TIFFSetField(tif, TIFFTAG_COMPRESSION, p.lzw ? COMPRESSION_LZW : COMPRESSION_NONE) &&
         TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
         TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) &&
         TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
         TIFFSetField(tif, TIFFTAG_XRESOLUTION, 100.0) &&
         TIFFSetField(tif, TIFFTAG_YRESOLUTION, 100.0) &&
         TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
         TIFFSetField(tif, TIFFTAG_PAGENUMBER, cap(page), cap(p.pages)) &&
         (page != 0 || p.description == nullptr ||
          TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, p.description));
}

}  // namespace

TiffResult write_tiff_pages(int fd, const char *name, const TiffPages &p) {
  BufferedFile file(fd);
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
  if (options) {
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), quiet, nullptr);
  }
  TIFF *tif = TIFFClientOpenExt(name, "w", &file, read_proc, write_proc, seek_proc, close_proc,
                                size_proc, map_proc, unmap_proc, options.get());
  if (tif == nullptr) return TiffResult::cannot_create;

  const auto page_bytes = static_cast<tmsize_t>(p.page_bytes);
  bool ok = true;
  for (uint32_t page = 0; page < p.pages && ok; ++page) {
    // libtiff takes a non-const buffer but does not change it for these codecs.
    auto *frame = const_cast<uint8_t *>(p.first + static_cast<size_t>(page) * page_bytes);
    ok = set_page_tags(tif, p, page) && TIFFWriteEncodedStrip(tif, 0, frame, page_bytes) >= 0 &&
         TIFFWriteDirectory(tif) != 0 && !file.failed();
  }
  TIFFClose(tif);
  const bool finished = file.finish();
  return ok && finished ? TiffResult::ok : TiffResult::write_failed;
}

}  // namespace fova
