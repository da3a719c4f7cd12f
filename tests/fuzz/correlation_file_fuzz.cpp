// The correlation image file round trip: a correlation image of any shape and
// any values (NaN and infinities included) is written by CorrIm_write and
// read back byte for byte against the file layout: three int32 (lags, pixels,
// algorithm), the curves pixel-major, then the lag axis, all little-endian,
// nothing else.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "fuzz_support.h"

namespace {

void need(bool condition) {
  if (!condition) std::abort();
}

template <typename T>
T take(const uint8_t *&data, size_t &size) {
  T value{};
  const size_t n = std::min(size, sizeof value);
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

// The file the image is written to. CorrIm_write writes a temporary file
// beside its target and renames it over the target, so the target must be a
// plain path in a folder of its own (not a memory file's /proc link).
const std::string &image_path() {
  static const std::string path = [] {
    char folder[] = "/tmp/fova-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    static const std::string made = folder;
    std::atexit([] { std::filesystem::remove_all(made); });
    return made + "/image.corr";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const int32_t lags = 1 + take<uint8_t>(data, size) % 96;
  const int32_t pixels = 1 + take<uint16_t>(data, size) % 1024;
  const int32_t algorithm = take<int8_t>(data, size);

  CorrIm *image = nullptr;
  need(CorrIm_constr(&image, algorithm, lags, pixels) == 1 && image != nullptr);
  need(image->n_lags == lags && image->n_pixels == pixels && image->algorithm == algorithm);
  const size_t values = size_t(lags) * pixels;
  // The fuzzer's doubles go first into the curves, then the lag axis; the
  // rest stays as constructed (zero).
  std::vector<double> all(values + lags, 0.0);
  std::memcpy(all.data(), data, std::min(size, all.size() * sizeof(double)));
  std::memcpy(image->curves, all.data(), values * sizeof(double));
  std::memcpy(image->tau, all.data() + values, size_t(lags) * sizeof(double));

  need(CorrIm_write(image, image_path().c_str()) == 1);
  CorrIm_destr(image);

  std::vector<uint8_t> expected(12 + 8 * all.size());
  const int32_t head[3] = {lags, pixels, algorithm};
  std::memcpy(expected.data(), head, sizeof head);
  std::memcpy(expected.data() + 12, all.data(), all.size() * sizeof(double));
  std::vector<uint8_t> written(expected.size() + 1);
  std::FILE *in = std::fopen(image_path().c_str(), "rb");
  need(in != nullptr);
  const size_t got = std::fread(written.data(), 1, written.size(), in);
  std::fclose(in);
  need(got == expected.size());
  need(std::memcmp(written.data(), expected.data(), got) == 0);
  return 0;
}
