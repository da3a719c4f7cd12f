#include "frame_stats.h"

#include <algorithm>
#include <limits>

#include "failure.h"

namespace fova::cli {
namespace {

template <typename T>
Stats stats_over(std::span<const T> values) {
  if (values.empty()) return {};
  Stats s{0.0, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  double sum = 0.0;
  for (const T v : values) {
    const auto x = static_cast<double>(v);
    sum += x;
    s.min = std::min(s.min, x);
    s.max = std::max(s.max, x);
  }
  s.mean = sum / static_cast<double>(values.size());
  return s;
}

}  // namespace

Stats stats_of(std::span<const uint16_t> values) { return stats_over(values); }
Stats stats_of(std::span<const double> values) { return stats_over(values); }

SnapFrames::SnapFrames(FOVA_Camera *camera) {
  uint8_t *buffer = nullptr;
  check(FOVA_Get_Image_Buffer(camera, &buffer), "FOVA_Get_Image_Buffer");
  data_ = buffer;
  bits_ = buffer[0] == 16 ? 16 : 8;
  frames_ = static_cast<uint32_t>(camera->snap_settings.n_frames);
  pixels_ = camera->link->settings->n_pixels;
}

uint16_t SnapFrames::value(uint32_t f, int p) const {
  const size_t index =
      static_cast<size_t>(f) * static_cast<size_t>(pixels_) + static_cast<size_t>(p);
  if (bits_ == 8) return data_[1 + index];
  const uint8_t *at = data_ + 1 + 2 * index;
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

Stats SnapFrames::stats() const {
  Stats s{0.0, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  if (frames_ == 0 || pixels_ <= 0) return {};
  double sum = 0.0;
  for (uint32_t f = 0; f < frames_; ++f) {
    for (int p = 0; p < pixels_; ++p) {
      const double x = value(f, p);
      sum += x;
      s.min = std::min(s.min, x);
      s.max = std::max(s.max, x);
    }
  }
  s.mean = sum / (static_cast<double>(frames_) * pixels_);
  return s;
}

}  // namespace fova::cli
