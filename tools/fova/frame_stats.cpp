/*
 * Reduces arrays and the last snap to a few numbers. snap_stats and snap_saturation fetch one
 * frame at a time into a single buffer, counting frames from 1, so memory does not grow with the
 * number of frames; without frames or pixels they give zeros.
 */
#include "frame_stats.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "failure.h"

namespace fova::cli {
namespace {

template <typename T>
Stats stats_over(std::span<const T> values) {
  if (values.empty()) return {};
  // The infinities give way to the first value. A NaN makes the mean NaN, but min and max pass
  // over it, since its comparisons are false.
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

Stats snap_stats(FOVA_Camera *camera) {
  const auto frames = static_cast<uint32_t>(camera->snap_settings.n_frames);
  const int pixels = camera->link->settings->n_pixels;
  if (frames == 0 || pixels <= 0) return {};
  std::vector<uint16_t> image(static_cast<size_t>(pixels));
  // Counts: the sum is exact, whatever the order of the frames.
  uint64_t sum = 0;
  uint16_t min = std::numeric_limits<uint16_t>::max();
  uint16_t max = 0;
  for (uint32_t f = 1; f <= frames; ++f) {
    check(FOVA_Get_Img_Position(camera, image.data(), f), "FOVA_Get_Img_Position");
    for (const uint16_t v : image) {
      sum += v;
      min = std::min(min, v);
      max = std::max(max, v);
    }
  }
  // Multiplied as double, because frames times pixels can exceed 32 bits.
  return {static_cast<double>(sum) / (static_cast<double>(frames) * pixels),
          static_cast<double>(min), static_cast<double>(max)};
}

Saturation snap_saturation(FOVA_Camera *camera, double limit) {
  const auto frames = static_cast<uint32_t>(camera->snap_settings.n_frames);
  const int pixels = camera->link->settings->n_pixels;
  Saturation s;
  if (frames == 0 || pixels <= 0) return s;
  s.pixels = static_cast<uint32_t>(pixels);
  std::vector<uint16_t> image(static_cast<size_t>(pixels));
  // Kept across frames: a pixel saturated in 2 of 3 frames adds 2 to saturated but 1 to
  // pixels_hit.
  std::vector<bool> hit(image.size());
  for (uint32_t f = 1; f <= frames; ++f) {
    check(FOVA_Get_Img_Position(camera, image.data(), f), "FOVA_Get_Img_Position");
    for (size_t p = 0; p < image.size(); ++p) {
      if (image[p] < limit) continue;
      ++s.saturated;
      hit[p] = true;
    }
  }
  // Widened first: 100000 frames of 65536 pixels make 6553600000 values, more than 32 bits hold.
  s.values = uint64_t{frames} * s.pixels;
  s.pixels_hit = static_cast<uint32_t>(std::count(hit.begin(), hit.end(), true));
  return s;
}

// Any value but 16 in the byte looked at is reported as 8. The buffer is only read, not freed
// here.
int snap_bits(FOVA_Camera *camera) {
  uint8_t *buffer = nullptr;
  check(FOVA_Get_Image_Buffer(camera, &buffer), "FOVA_Get_Image_Buffer");
  // Byte 0 of the buffer holds the snap's bits per pixel.
  return buffer[0] == 16 ? 16 : 8;
}

}  // namespace fova::cli
