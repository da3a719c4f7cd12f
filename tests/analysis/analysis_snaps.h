// Snaps of chosen counts for the analysis tests: the frames are written
// straight into the camera's acquisition buffer, in the layout a snap leaves
// (byte 0 the bit depth, the frames from byte 1), and the camera is told the
// snap completed. The counts are then known exactly, at any bit depth.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "FOVA_SDK.h"

namespace fova_test {

using CountOf = std::function<uint16_t(uint32_t frame, uint32_t pixel)>;

// A sub-array of rows x columns from the top-left corner, with the pixel
// count a command word would give it.
inline void use_pixels(FOVA_Camera *camera, uint16_t rows, uint16_t columns) {
  FOVA_Settings &s = *camera->link->settings;
  s.row_first = 0;
  s.row_last = rows - 1;
  s.col_first = 0;
  s.col_last = columns - 1;
  s.n_pixels = rows * columns;
}

inline void put_snap(FOVA_Camera *camera, uint32_t frames, int depth, const CountOf &count) {
  FOVA_Interface *link = camera->link;
  const uint32_t pixels = static_cast<uint32_t>(link->settings->n_pixels);
  uint8_t *data = link->data;
  data[0] = static_cast<uint8_t>(depth);
  uint8_t *at = data + 1;
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t p = 0; p < pixels; ++p) {
      const uint16_t v = count(f, p);
      *at++ = static_cast<uint8_t>(v & 0xFF);
      if (depth == 16) *at++ = static_cast<uint8_t>(v >> 8);
    }
  }
  camera->snap_settings = *link->settings;
  camera->snap_settings.n_frames = static_cast<int32_t>(frames);
  camera->snap_valid = 1;
}

// The time from one frame of the camera's settings to the next, in seconds,
// as the correlation images count it.
inline double frame_period(const FOVA_Camera &camera) {
  const FOVA_Settings &s = *camera.link->settings;
  return (camera.advanced_mode ? s.exposure : 1037) * s.n_integ_frames * 2e-8;
}

// Index of the first of n values that differs bit for bit, or -1.
inline long first_difference(const double *a, const double *b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (std::bit_cast<uint64_t>(a[i]) != std::bit_cast<uint64_t>(b[i])) return static_cast<long>(i);
  }
  return -1;
}

// Pixel p's counts in frame order.
inline std::vector<uint16_t> series_of(uint32_t frames, uint32_t pixel, const CountOf &count) {
  std::vector<uint16_t> s(frames);
  for (uint32_t f = 0; f < frames; ++f) s[f] = count(f, pixel);
  return s;
}

}  // namespace fova_test
