// Reading one frame back from a stream file or a raw image file. The file
// may come from anywhere, so its header is checked before it can size
// anything the caller provided, and only a regular file is read: a FIFO
// would block the caller and a device could change state on open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "FOVA_SDK.h"
#include "camera/report.h"
#include "memory.h"
#include "protocol/endpoints.h"
#include "protocol/frame_layout.h"

using fova::fail;
using fova::layout::FileHeader;

namespace {

constexpr const char *label = "FOVA_ReadFOVAFileFormatImage";

class InputFile {
 public:
  // Opens `path` for reading if it names a regular file; check open().
  // Without O_NONBLOCK a FIFO with no writer would hang the open itself.
  explicit InputFile(const char *path) {
    struct stat info {};
    if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return;
    fd_ = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // The path may have been replaced between the two looks.
    if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) close();
  }
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;
  ~InputFile() { close(); }

  bool open() const { return fd_ >= 0; }

  // Reads up to `bytes` at `offset`; gives how many the file held there.
  size_t read_at(void *into, size_t bytes, off_t offset) const {
    auto *at = static_cast<uint8_t *>(into);
    size_t done = 0;
    while (done < bytes) {
      const ssize_t got = ::pread(fd_, at + done, bytes - done, offset + static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  }

 private:
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
};

// What a camera can have written: 8- or 16-bit values, at most the sensor's
// rows and columns (the caller's image holds no more).
bool is_image_header(const FileHeader &header) {
  constexpr uint32_t side = fova::geom::sensor_side;
  return header.rows != 0 && header.columns != 0 && header.rows <= side && header.columns <= side &&
         (header.depth == 8 || header.depth == 16);
}

}  // namespace

int FOVA_ReadFOVAFileFormatImage(const char *path, int32_t frame, uint16_t *pixels,
                                 uint16_t *dims) {
  if (path == nullptr || pixels == nullptr || dims == nullptr) return fail(label, RES_NULL_POINTER);
  const InputFile in(path);
  if (!in.open()) return fail(label, RES_FILE_READ_FAILED);

  uint8_t bytes[FileHeader::bytes];
  const size_t got = in.read_at(bytes, sizeof bytes, 0);
  if (got >= 1) dims[0] = bytes[0];
  if (got >= 2) dims[1] = bytes[1];
  if (got < sizeof bytes) return fail(label, RES_FILE_READ_FAILED);
  const FileHeader header = FileHeader::decode(bytes);
  if (!is_image_header(header) || frame < 1) return fail(label, RES_FILE_READ_FAILED);
  const size_t bytes_per_pixel = header.value_bytes();
  const size_t count = header.pixels();
  const auto offset = static_cast<off_t>(header.frame_offset(static_cast<uint64_t>(frame) - 1));
  auto scratch = fova::zeroed<uint8_t[]>(header.frame_bytes());
  if (!scratch) return fail(label, RES_OUT_OF_MEMORY);
  if (in.read_at(scratch.get(), header.frame_bytes(), offset) != header.frame_bytes()) {
    return fail(label, RES_FILE_READ_FAILED);
  }
  const uint8_t *values = scratch.get();
  for (size_t p = 0; p < count; ++p) {
    pixels[p] = bytes_per_pixel == 1 ? values[p] : fova::layout::read_le16(values + 2 * p);
  }
  return RES_OK;
}
