// The RC4 stream cipher, offered to client programs of the macOS flavour only;
// the SDK itself never calls it. RC4 is not a secure cipher: it is kept for
// the clients that need it, nothing more.
#include <cstdint>

#include "FOVA_SDK.h"
#include "flavour.h"

#if FOVA_FLAVOUR_MACOS

#include "memory.h"

namespace {

constexpr uint32_t state_size = 256;
constexpr uint32_t mask = state_size - 1;

}  // namespace

RC4_Key *RC4_Key_Constr() { return fova::zeroed<RC4_Key>(1).release(); }

void RC4_Key_Destr(RC4_Key *key) { fova::FreeDeleter{}(key); }

void RC4_set_key(RC4_Key *key, int32_t length, const uint8_t *data) {
  // Without key bytes there is no schedule to run; the record stays as it was.
  if (key == nullptr || data == nullptr || length < 1) return;
  uint32_t *const state = key->state;
  key->x = 0;
  key->y = 0;
  for (uint32_t i = 0; i < state_size; ++i) state[i] = i;

  uint32_t j = 0;
  int32_t k = 0;
  const auto mix = [&](uint32_t i) {
    const uint32_t t = state[i];
    j = (j + t + data[k]) & mask;
    state[i] = state[j];
    state[j] = t;
    if (++k == length) k = 0;
  };
  for (uint32_t i = 0; i < state_size; i += 4) {
    mix(i);
    mix(i + 1);
    mix(i + 2);
    mix(i + 3);
  }
}

void RC4(RC4_Key *key, uint64_t length, const uint8_t *input, uint8_t *output) {
  if (key == nullptr || length == 0 || input == nullptr || output == nullptr) return;
  uint32_t *const state = key->state;
  // Indices and entries are masked so that a record filled by hand cannot
  // index past the state.
  uint32_t x = key->x & mask;
  uint32_t y = key->y & mask;
  const auto next = [&](uint8_t in) -> uint8_t {
    x = (x + 1) & mask;
    const uint32_t sx = state[x];
    y = (y + sx) & mask;
    const uint32_t sy = state[y];
    state[x] = sy;
    state[y] = sx;
    return static_cast<uint8_t>(in ^ state[(sx + sy) & mask]);
  };
  // Each output byte depends only on its own input byte, so input and output
  // may be one buffer.
  for (uint64_t blocks = length / 8; blocks > 0; --blocks, input += 8, output += 8) {
    output[0] = next(input[0]);
    output[1] = next(input[1]);
    output[2] = next(input[2]);
    output[3] = next(input[3]);
    output[4] = next(input[4]);
    output[5] = next(input[5]);
    output[6] = next(input[6]);
    output[7] = next(input[7]);
  }
  for (uint64_t rest = length % 8; rest > 0; --rest) *output++ = next(*input++);
  key->x = x;
  key->y = y;
}

#endif  // FOVA_FLAVOUR_MACOS
