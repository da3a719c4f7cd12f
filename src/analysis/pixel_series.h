// The frames of the last snap as the analysis reads them. The acquisition
// buffer holds them frame after frame, but every statistic and curve is a
// pixel's own series; the helpers here move whole tiles of pixels at a time,
// so that each cache line of the buffer is fetched once, not once per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FOVA_SDK.h"
#include "protocol/frame_layout.h"

namespace fova {

// The frames as the layout shared with the simulated camera reads them.
using layout::SnapFrames;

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
