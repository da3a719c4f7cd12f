// The multi-tau engine for many series at once: series that lie side by
// side, sample after sample (the pixels of snap frames), run through the
// channels together, a vector of series at a time (four with SSE2, eight
// with AVX2 where the processor has it; multi_tau_tiles_kernel.h).
//
// The result is bit for bit what MultiTauCorr leaves in G for each series.
// That holds because every accumulator is a sum of products of integer
// counts: channel c of the engine pairs the sums of 2^c consecutive samples
// (blocks) 9 ... 16 blocks apart, channel 0 the samples 1 ... 16 apart, and
// with samples of at most 255 every partial sum stays an integer below 2^53,
// exact in any order. So the lanes may use 16-bit products with 32-bit sums
// for the channels whose blocks fit 15 bits, which do nearly all the work,
// and doubles for the long, rare blocks of the others.
#pragma once

#include <cstddef>
#include <cstdint>

#include "correlators/tile_state.h"
#include "memory.h"

namespace fova::multi_tau {

inline constexpr uint32_t tile_lanes = 64;
// Largest sample the tiles take; larger series go through MultiTauCorr.
inline constexpr uint32_t tile_sample_limit = 255;

class Tiles {
 public:
  // Scratch for `lanes` series of `samples` samples through `n_channels`
  // (1 ... 31) channels, allocated once here, for the given build of the
  // kernel.
  Tiles(int32_t n_channels, uint32_t samples, uint32_t lanes,
        TileKernel kernel = best_tile_kernel());
  bool ready() const { return ready_; }

  // g[k * L + j] = accumulator j of lane k, L = 8 (n_channels + 1), for the
  // lanes of `series` (as many as constructed) in the tiles of tile_lanes
  // lanes with use_tile[t] set; every sample of those at most
  // tile_sample_limit. The lanes of other tiles are left alone.
  void correlate(const Interleaved &series, const bool *use_tile, double *g);

 private:
  TileKernel kernel_;
  TileState state_{};
  bool ready_ = false;
  CBuffer<uint8_t[]> groups_;
  CBuffer<double[]> sums_;
  CBuffer<uint8_t[]> band_;
  CBuffer<double[]> tail_;
  CBuffer<double[]> tail_sums_;
};

}  // namespace fova::multi_tau
