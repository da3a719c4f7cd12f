// The stream correlator on any frames in any chunking: the input chooses
// the channels, the frame size, the depth and a cycle of chunk sizes, the
// rest is the frames. Feeding them chunk by chunk must give the frame count
// of the bytes and curves bit for bit those of feeding them at once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FOVA_SDK.h"

namespace {

void need(bool condition) {
  if (!condition) std::abort();
}

struct Correlator {
  Correlator(int32_t channels, int32_t pixels) {
    need(FOVA_StreamCorr_Constr(&state, channels, pixels) == RES_OK);
  }
  ~Correlator() { FOVA_StreamCorr_Destr(state); }
  Correlator(const Correlator &) = delete;
  Correlator &operator=(const Correlator &) = delete;
  FOVA_StreamCorr *state = nullptr;
};

std::vector<uint8_t> curves_of(FOVA_StreamCorr *state, int32_t channels, int32_t pixels) {
  const size_t lags = 8 * static_cast<size_t>(channels + 1);
  std::vector<double> values(lags * (static_cast<size_t>(pixels) + 1));
  if (FOVA_StreamCorr_Curves(state, 1e-5, values.data(), values.data() + lags) != RES_OK) {
    return {};
  }
  std::vector<uint8_t> bytes(values.size() * sizeof(double));
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 6) return 0;
  const int32_t channels = 1 + data[0] % 12;
  const int32_t pixels = 1 + (data[1] | (data[2] & 1) << 8) % 300;
  const int32_t bits = data[2] & 2 ? 16 : 8;
  const uint32_t sizes[3] = {1u + data[3], 1u + data[4] * 7u, 1u + data[5] * 131u};
  data += 6;
  size -= 6;

  Correlator whole(channels, pixels), chunked(channels, pixels);
  need(FOVA_StreamCorr_Feed(whole.state, data, static_cast<uint32_t>(size), bits) == RES_OK);
  for (size_t at = 0, i = 0; at < size; ++i) {
    const size_t n = std::min<size_t>(sizes[i % 3], size - at);
    need(FOVA_StreamCorr_Feed(chunked.state, data + at, static_cast<uint32_t>(n), bits) == RES_OK);
    at += n;
  }
  const uint64_t frame_bytes = static_cast<uint64_t>(pixels) * (bits / 8);
  uint64_t frames = 0;
  need(FOVA_StreamCorr_Frames(chunked.state, &frames) == RES_OK && frames == size / frame_bytes);
  need(curves_of(whole.state, channels, pixels) == curves_of(chunked.state, channels, pixels));
  return 0;
}
