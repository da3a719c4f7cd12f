// The frames of the last snap as the analysis reads them. The acquisition
// buffer holds them frame after frame, but every statistic and curve is a
// pixel's own series; the helpers here move whole tiles of pixels at a time,
// so that each cache line of the buffer is fetched once, not once per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FOVA_SDK.h"

namespace fova {

struct SnapFrames {
  const uint8_t *values;  // the first value of frame 0 (byte 1 of the buffer)
  uint32_t value_bytes;   // 2 (little-endian) when byte 0 says 16, else 1
  uint32_t pixels;        // values per frame
  uint32_t frames;

  size_t frame_bytes() const { return size_t{pixels} * value_bytes; }
  const uint8_t *at(uint32_t frame, uint32_t pixel) const {
    return values + frame * frame_bytes() + size_t{pixel} * value_bytes;
  }
  uint16_t value(uint32_t frame, uint32_t pixel) const {
    const uint8_t *v = at(frame, pixel);
    return value_bytes == 2 ? static_cast<uint16_t>(v[0] | v[1] << 8) : v[0];
  }
};

// The snap of a camera whose snap is valid: frame count from the settings of
// the snap, frame size from the current settings.
SnapFrames snap_frames(const FOVA_Camera &camera);

// Pixels a tile spans: one 64-byte cache line of an 8-bit frame.
inline constexpr uint32_t tile_pixels = 64;

// Copies frames [0, count) of pixels [first, first + width) into `series`,
// pixel after pixel: series[k * count + f] is pixel first + k in frame f.
void gather_series(const SnapFrames &snap, uint32_t first, uint32_t width, uint32_t count,
                   uint16_t *series);

// The largest value of each tile of tile_pixels pixels over all frames,
// in one pass frame after frame.
void largest_values(const SnapFrames &snap, uint16_t *per_tile);

}  // namespace fova
