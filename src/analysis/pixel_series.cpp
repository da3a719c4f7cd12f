/*
 * Turns a snap stored frame after frame into forms that are read by pixel or by tile. snap_frames
 * builds the view of the camera's data, gather_series transposes a range of pixels into one
 * contiguous series each, and largest_values finds the highest value in each tile. The latter two
 * choose the 1-byte or 2-byte loop from value_bytes once, before any value is read.
 */
#include "analysis/pixel_series.h"

#include <algorithm>

namespace fova {
namespace {

// Frames moved together: their rows of the tile stay in the first-level
// cache while every pixel's run of them is written out.
constexpr uint32_t frame_block = 16;

template <uint32_t Bytes>
uint16_t load(const uint8_t *v) {
  if constexpr (Bytes == 2) {
    return layout::read_le16(v);
  } else {
    return v[0];
  }
}

template <uint32_t Bytes>
void gather(const SnapFrames &snap, uint32_t first, uint32_t width, uint32_t count,
            uint16_t *series) {
  const size_t stride = snap.frame_bytes();
  for (uint32_t f0 = 0; f0 < count; f0 += frame_block) {
    const uint32_t frames = std::min(frame_block, count - f0);
    const uint8_t *rows = snap.at(f0, first);
    for (uint32_t k = 0; k < width; ++k) {
      // Each pixel's series is count entries long: with count 1000, frame 20 of pixel 3 lands at 3
      // * 1000 + 16 + 4 = 3020. The size_t product keeps large offsets from wrapping at 32 bits.
      uint16_t *out = series + size_t{k} * count + f0;
      const uint8_t *v = rows + size_t{k} * Bytes;
      for (uint32_t f = 0; f < frames; ++f) out[f] = load<Bytes>(v + f * stride);
    }
  }
}

template <uint32_t Bytes>
void largest(const SnapFrames &snap, uint16_t *per_tile) {
  // Rounds up so that a partial last tile gets an entry; per_tile must have room for it.
  const uint32_t tiles = (snap.pixels + tile_pixels - 1) / tile_pixels;
  std::fill(per_tile, per_tile + tiles, uint16_t{0});
  for (uint32_t f = 0; f < snap.frames; ++f) {
    const uint8_t *row = snap.at(f, 0);
    for (uint32_t p = 0; p < snap.pixels; ++p) {
      uint16_t &top = per_tile[p / tile_pixels];
      top = std::max(top, load<Bytes>(row + size_t{p} * Bytes));
    }
  }
}

}  // namespace

SnapFrames snap_frames(const FOVA_Camera &camera) {
  const FOVA_Interface &link = *camera.link;
  const int32_t pixels = link.settings->n_pixels;
  // A pixel count of zero or less becomes 0, since a plain cast would turn -1 into 4,294,967,295.
  return layout::snap_in(link.data, pixels > 0 ? static_cast<uint32_t>(pixels) : 0u,
                         static_cast<uint32_t>(camera.snap_settings.n_frames));
}

void gather_series(const SnapFrames &snap, uint32_t first, uint32_t width, uint32_t count,
                   uint16_t *series) {
  if (snap.value_bytes == 2) {
    gather<2>(snap, first, width, count, series);
  } else {
    gather<1>(snap, first, width, count, series);
  }
}

void largest_values(const SnapFrames &snap, uint16_t *per_tile) {
  if (snap.value_bytes == 2) {
    largest<2>(snap, per_tile);
  } else {
    largest<1>(snap, per_tile);
  }
}

}  // namespace fova
