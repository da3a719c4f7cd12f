// The last N bytes written to an input pipe: the page buffer of the flash
// controller and the background buffer of the camera keep exactly that.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fovasim {

template <size_t N>
class LastBytes {
 public:
  void clear() { bytes_.fill(0); }

  void write(std::span<const uint8_t> data) {
    if (data.size() >= N) {
      std::copy(data.end() - N, data.end(), bytes_.begin());
      return;
    }
    std::copy(bytes_.begin() + data.size(), bytes_.end(), bytes_.begin());
    std::copy(data.begin(), data.end(), bytes_.end() - data.size());
  }

  std::span<const uint8_t, N> bytes() const { return bytes_; }

 private:
  std::array<uint8_t, N> bytes_{};
};

}  // namespace fovasim
