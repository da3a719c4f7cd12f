// FOVA_ReadFOVAFileFormatImage on arbitrary files. Besides the sanitizers,
// every frame the reader accepts is checked against the file's bytes as the
// format lays them out, and every refusal must be a read failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FOVA_SDK.h"
#include "fuzz_support.h"

namespace {

void check_frame(const uint8_t *data, size_t size, const char *path, int32_t frame) {
  std::vector<uint16_t> pixels(1024 + 1, 0xBEEF);  // one guard value past the largest image
  uint16_t dims[2] = {0, 0};
  const int result = FOVA_ReadFOVAFileFormatImage(path, frame, pixels.data(), dims);
  if (result != RES_OK) {
    if (result != RES_FILE_READ_FAILED) std::abort();
    return;
  }
  if (size < 3 || dims[0] != data[0] || dims[1] != data[1]) std::abort();
  if (dims[0] == 0 || dims[0] > 32 || dims[1] == 0 || dims[1] > 32 || frame < 1) std::abort();
  if (data[2] != 8 && data[2] != 16) std::abort();
  const size_t count = size_t{dims[0]} * dims[1];
  const size_t b = data[2] == 8 ? 1 : 2;
  const size_t start = 3 + static_cast<size_t>(frame - 1) * count * b;
  if (start + count * b > size) std::abort();
  for (size_t p = 0; p < count; ++p) {
    const uint8_t *at = data + start + p * b;
    const uint16_t expected = b == 1 ? at[0] : static_cast<uint16_t>(at[0] | at[1] << 8);
    if (pixels[p] != expected) std::abort();
  }
  if (pixels[1024] != 0xBEEF) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fova_fuzz::module();
  const fova_fuzz::MemoryFile file(data, size);
  // The first frames, the frames around the end the header implies, and
  // numbers no file can hold.
  int32_t last = 1;
  if (size >= 3 && data[0] != 0 && data[1] != 0) {
    const size_t frame_bytes = size_t{data[0]} * data[1] * (data[2] == 8 ? 1 : 2);
    last = static_cast<int32_t>((size - 3) / frame_bytes);
  }
  for (int32_t frame : {1, 2, last, last + 1, 0, -1, INT32_MIN, INT32_MAX}) {
    check_frame(data, size, file.path().c_str(), frame);
  }
  return 0;
}
