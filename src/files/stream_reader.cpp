// Reading one frame back from a stream file or a raw image file. The file
// may come from anywhere, so its header is checked before it can size
// anything the caller provided.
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

struct InputFile {
  explicit InputFile(const char *path) : file(std::fopen(path, "rb")) {}
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;
  ~InputFile() {
    if (file != nullptr) std::fclose(file);
  }
  std::FILE *file;
};

}  // namespace

int FOVA_ReadFOVAFileFormatImage(const char *path, int32_t frame, uint16_t *pixels,
                                 uint16_t *dims) {
  if (path == nullptr || pixels == nullptr || dims == nullptr) return fail(label, RES_NULL_POINTER);
  InputFile in(path);
  if (in.file == nullptr) return fail(label, RES_FILE_READ_FAILED);

  uint8_t bytes[FileHeader::bytes];
  const size_t got = std::fread(bytes, 1, sizeof bytes, in.file);
  if (got >= 1) dims[0] = bytes[0];
  if (got >= 2) dims[1] = bytes[1];
  if (got < sizeof bytes) return fail(label, RES_FILE_READ_FAILED);
  const FileHeader header = FileHeader::decode(bytes);
  // No camera writes more than 32 x 32 pixels, and the caller's image holds
  // no more.
  if (header.rows == 0 || header.columns == 0 || header.rows > fova::geom::sensor_side ||
      header.columns > fova::geom::sensor_side || frame < 1) {
    return fail(label, RES_FILE_READ_FAILED);
  }
  const size_t bytes_per_pixel = header.value_bytes();
  const size_t count = header.pixels();
  const auto offset = static_cast<int64_t>(header.frame_offset(static_cast<uint64_t>(frame) - 1));
  if (fseeko(in.file, static_cast<off_t>(offset), SEEK_SET) != 0) {
    return fail(label, RES_FILE_READ_FAILED);
  }
  auto scratch = fova::zeroed<uint8_t[]>(header.frame_bytes());
  if (!scratch) return fail(label, RES_OUT_OF_MEMORY);
  if (std::fread(scratch.get(), bytes_per_pixel, count, in.file) != count) {
    return fail(label, RES_FILE_READ_FAILED);
  }
  const uint8_t *values = scratch.get();
  for (size_t p = 0; p < count; ++p) {
    pixels[p] = bytes_per_pixel == 1 ? values[p] : fova::layout::read_le16(values + 2 * p);
  }
  return RES_OK;
}
