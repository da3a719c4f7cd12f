// Reading one frame back from a stream file or a raw image file. The file
// may come from anywhere, so its header is checked before it can size
// anything the caller provided.
#include <cstdint>
#include <cstdio>

#include "FOVA_SDK.h"
#include "camera/report.h"
#include "protocol/endpoints.h"
#include "memory.h"

using fova::fail;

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

  uint8_t header[3];
  const size_t got = std::fread(header, 1, sizeof header, in.file);
  if (got >= 1) dims[0] = header[0];
  if (got >= 2) dims[1] = header[1];
  if (got < sizeof header) return fail(label, RES_FILE_READ_FAILED);
  const uint32_t rows = header[0];
  const uint32_t columns = header[1];
  // No camera writes more than 32 x 32 pixels, and the caller's image holds
  // no more.
  if (rows == 0 || columns == 0 || rows > fova::geom::sensor_side ||
      columns > fova::geom::sensor_side || frame < 1) {
    return fail(label, RES_FILE_READ_FAILED);
  }
  const size_t bytes_per_pixel = header[2] == 8 ? 1 : 2;
  const size_t count = size_t{rows} * columns;
  const int64_t offset = 3 + (int64_t{frame} - 1) * static_cast<int64_t>(count * bytes_per_pixel);
  if (fseeko(in.file, static_cast<off_t>(offset), SEEK_SET) != 0) {
    return fail(label, RES_FILE_READ_FAILED);
  }
  auto scratch = fova::zeroed<uint8_t[]>(count * bytes_per_pixel);
  if (!scratch) return fail(label, RES_OUT_OF_MEMORY);
  if (std::fread(scratch.get(), bytes_per_pixel, count, in.file) != count) {
    return fail(label, RES_FILE_READ_FAILED);
  }
  const uint8_t *bytes = scratch.get();
  for (size_t p = 0; p < count; ++p) {
    pixels[p] = bytes_per_pixel == 1 ? bytes[p]
                                     : static_cast<uint16_t>(bytes[2 * p] | bytes[2 * p + 1] << 8);
  }
  return RES_OK;
}
