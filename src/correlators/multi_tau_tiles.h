// The multi-tau engine for many series at once: series that lie side by
// side, sample after sample (the pixels of frames), run through the
// channels together, a vector of series at a time (four with SSE2, eight
// with AVX2 or AVX-VNNI, sixteen with AVX-512 VNNI, the widest the
// processor has; multi_tau_tiles_kernel.h).
//
// The result is bit for bit what MultiTauCorr leaves in G for each series.
// That holds because every accumulator is a sum of products of integer
// counts: channel c of the engine pairs the sums of 2^c consecutive samples
// (blocks) 9 ... 16 blocks apart, channel 0 the samples 1 ... 16 apart, and
// with samples of at most 255 every partial sum stays an integer below 2^53,
// exact in any order. So the lanes may use 16-bit products with 32-bit sums
// for the channels whose blocks fit 15 bits, which do nearly all the work,
// and doubles for the long, rare blocks of the others.
//
// The state has a fixed size, whatever the length of the series: a whole
// snap goes through correlate(), a stream band after band through the band
// rows, run_band() and, on a copy when the curves are wanted, finish().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "correlators/tile_state.h"
#include "memory.h"

namespace fova::multi_tau {

// Largest sample the tiles take; larger series go through MultiTauCorr.
inline constexpr uint32_t tile_sample_limit = 255;

// Copies a tile's values of one frame into a band row; the sizes of whole
// tiles are copied inline, without a library call per row.
inline void copy_band_row(uint8_t *row, const uint8_t *from, size_t bytes) {
  if (bytes == tile_lanes) {
    std::memcpy(row, from, tile_lanes);
  } else if (bytes == 2 * tile_lanes) {
    std::memcpy(row, from, 2 * tile_lanes);
  } else {
    std::memcpy(row, from, bytes);
  }
}

class Tiles {
 public:
  // State for `lanes` series through `n_channels` (1 ... 31) channels,
  // allocated once here, for the given build of the kernel; zero.
  Tiles(int32_t n_channels, uint32_t lanes, TileKernel kernel = best_tile_kernel());
  Tiles(const Tiles &) = delete;
  Tiles &operator=(const Tiles &) = delete;
  bool ready() const { return ready_; }
  uint32_t tiles() const { return state_.tiles; }

  // g[k * L + j] = accumulator j of lane k, L = 8 (n_channels + 1), for the
  // `samples` samples of the lanes of `series` (as many as constructed) in
  // the tiles of tile_lanes lanes with use_tile[t] set; every sample of
  // those at most tile_sample_limit. The lanes of other tiles are left
  // alone. Starts from zero and leaves the state spent.
  void correlate(const Interleaved &series, uint64_t samples, const bool *use_tile, double *g);

  // The same for a part of the series: the accumulators of the products
  // whose later block lies in samples [first, end), the samples before
  // `first` read only for the blocks they leave behind. `first` is a
  // multiple of part_alignment(), and so is `end` unless it is the series'
  // end. Parts that cover the series add up to what correlate() gives, bit
  // for bit, in any order: every accumulator is an integer below 2^53.
  // False, with g untouched, without memory for those blocks.
  bool correlate_part(const Interleaved &series, uint64_t first, uint64_t end, const bool *use_tile,
                      double *g);
  // Where parts of a series may start: no block of any channel, and no
  // band, straddles a part's start.
  static uint64_t part_alignment(int32_t n_channels);
  // Samples before a part's start that it reads: the longest lag of the
  // last channel.
  static uint64_t part_history(int32_t n_channels);

  // Band row i (frame first + i of the band) of a tile: tile_lanes values
  // of value_bytes each, little-endian.
  uint8_t *band_row(uint32_t tile, uint32_t i) {
    return state_.band + (size_t{tile} * band_frames + i) * band_row_bytes;
  }
  // Runs the band rows [0, end - first) as samples [first, end) of the
  // series; first is a multiple of band_frames, end at most
  // first + band_frames and, unless equal to that, the series' end.
  void run_band(uint32_t value_bytes, const bool *use_tile, uint64_t first, uint64_t end) {
    kernel_.run_band(state_, value_bytes, use_tile, first, end);
  }
  // The accumulators so far (see correlate); the state is spent.
  void finish(const bool *use_tile, double *g) { kernel_.finish(state_, use_tile, g); }
  // One tile's state lane by lane after `samples` samples, a multiple of
  // band_frames.
  void read_tile(uint32_t tile, uint64_t samples, TileLanes out) {
    kernel_.read_tile(state_, tile, samples, out);
  }
  // This state becomes that of `other`, built alike; band rows included.
  void copy_from(const Tiles &other);

 private:
  void run_frames(const Interleaved &series, uint64_t first, uint64_t end, const bool *use_tile,
                  double *g);
  void seed_blocks(const Interleaved &series, uint64_t first);

  TileKernel kernel_;
  TileState state_{};
  bool ready_ = false;
  size_t group_count_ = 0;
  size_t tail_count_ = 0;  // tiles x tail levels
  CBuffer<uint8_t[]> groups_;
  CBuffer<double[]> sums_;
  CBuffer<uint8_t[]> band_;
  CBuffer<double[]> tail_;
  CBuffer<double[]> tail_sums_;
  CBuffer<bool[]> only_;           // one tile at a time
  CBuffer<double[]> seed_;         // per tile, its blocks before a part, as seed_tile takes them
  CBuffer<uint64_t[]> seed_sums_;  // per lane
  CBuffer<uint32_t[]> seed_run_;   // per lane
};

}  // namespace fova::multi_tau
