// Random numbers of the simulated module. Every random stream is derived from
// the module's seed and a few integers (stream, acquisition, frame), so a frame
// can be generated again, alone, and come out the same.
#pragma once

#include <cstdint>

namespace fovasim {

// The 64-bit finaliser of splitmix64: spreads nearby inputs over all bits.
constexpr uint64_t mix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Independent streams of one module, so that e.g. the blinking of the
// emitters does not shift when the photon counts need more numbers.
enum class Stream : uint64_t {
  counts = 1,
  blink_start = 2,
  blink_step = 3,
  qrn = 4,
  statistics = 5,
};

constexpr uint64_t stream_state(uint64_t seed, Stream stream, uint64_t a, uint64_t b = 0) {
  return mix64(mix64(mix64(seed ^ mix64(static_cast<uint64_t>(stream))) ^ a) ^ b);
}

// wyrand: one 64x64->128 multiply per 64 random bits, good enough for
// photon statistics and far faster than the standard engines.
class Wyrand {
 public:
  explicit Wyrand(uint64_t state) : state_(state) {}

  uint64_t next() {
    state_ += 0xA0761D6478BD642FULL;
    const unsigned __int128 t =
        static_cast<unsigned __int128>(state_) * (state_ ^ 0xE7037ED1A0B428DBULL);
    return static_cast<uint64_t>(t >> 64) ^ static_cast<uint64_t>(t);
  }

  // Uniform in [0, 1).
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

 private:
  uint64_t state_;
};

}  // namespace fovasim
