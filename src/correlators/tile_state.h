// What the tiled multi-tau engine works on, shared by its builds for each
// lane width (multi_tau_tiles_kernel.h): the series, the scratch the Tiles
// object owns, and the entry of each build. Plain data only, so that the
// build compiled for AVX2 shares no inline code with the others.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fova::multi_tau {

// Series side by side: lane k's sample t is the value at
// first + t * stride + k * value_bytes.
struct Interleaved {
  const uint8_t *first;
  size_t stride;
  uint32_t value_bytes;  // 1, or 2 little-endian
  uint32_t lanes;
};

struct TileState {
  int32_t channels;
  uint32_t samples;
  uint32_t lanes;
  uint32_t tiles;
  int32_t lags;
  size_t tail_blocks;
  void *groups;       // groups_per_tile groups of the kernel per tile
  double *sums;       // per group, lag and lane: the accumulators so far
  uint8_t *band;      // a band of frames, tile after tile
  double *tail;       // per tile: blocks of the first tail level (channels > 8)
  double *tail_sums;  // 8 x tile_lanes
};

struct TileKernel {
  size_t group_bytes;  // scratch of one group of lanes
  uint32_t group_lanes;
  void (*correlate)(TileState &state, const Interleaved &series, const bool *use_tile, double *g);
};

TileKernel sse2_tile_kernel();
TileKernel avx2_tile_kernel();  // x86-64 builds only
// The widest build the processor runs.
TileKernel best_tile_kernel();

}  // namespace fova::multi_tau
