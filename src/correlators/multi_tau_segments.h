// The multi-tau engine for one tile of series held whole in memory (a snap)
// on processors with AVX-VNNI or AVX-512 BW and VNNI, for samples of at most
// 255.
//
// Frames go in bands of 512, and each band is cut into four segments of
// 128 frames. Row r of the band's layout holds, for a vector's series (8 or
// 16), the samples r, r + 128, r + 256 and r + 384 of the band, one byte
// each in a 32-bit lane, so the partner of row r at lag k is row r - k of
// the same layout: one vpdpbusd forms four products a lane and adds them
// up, with no shuffle and no copy per lag. vpdpbusd multiplies unsigned by
// signed bytes: the lagged operand is kept as x - 128 (x ^ 0x80), and 128
// times the band's sum of the unsigned operand restores the exact product
// sum. The levels of 2 ... 64 samples a block go the same way in 16-bit
// halves of the lanes (two segments, vpdpwssd); longer blocks, few and
// rare, in doubles.
//
// Every accumulator is a sum of products of integer counts below 2^53, so
// the result is bit for bit what Tiles (and MultiTauCorr) give, whatever
// the order of the sums: the 32-bit lanes are emptied into 64-bit sums
// once per band, far below their limit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "correlators/tile_state.h"
#include "memory.h"

namespace fova::multi_tau {

// Whether snaps go through the segmented engine when the engine's build is
// `path` (tile_state.h): AVX-VNNI and AVX-512 VNNI.
bool segments_for(TilePath path);

class Segments {
 public:
  // State for one tile through `n_channels` (1 ... 31) channels, for the
  // build of `path` (segments_for(path) must hold); ready() is false
  // without memory for it.
  Segments(int32_t n_channels, TilePath path);
  Segments(const Segments &) = delete;
  Segments &operator=(const Segments &) = delete;
  bool ready() const { return arena_ != nullptr; }

  // As Tiles::correlate_part for one tile: g[k * L + j] = accumulator j of
  // lane k (L = 8 (n_channels + 1)) of the products whose later block lies
  // in samples [first, end) of `series`, which has at most tile_lanes lanes
  // of value_bytes 1 or 2, every sample at most 255. `first` is a multiple
  // of Tiles::part_alignment(), and so is `end` unless it is the series'
  // end. The samples before `first` are read for the blocks they leave.
  // With `sums`, sums[k] = the sum of lane k's samples [first, end), which
  // the products need anyway.
  void correlate_part(const Interleaved &series, uint64_t first, uint64_t end, double *g,
                      uint64_t *sums = nullptr);

 private:
  int32_t channels_;
  TilePath path_;
  CBuffer<uint8_t[]> arena_;
  uint8_t *aligned_ = nullptr;  // the arena from its first 64-byte boundary
};

// The builds, each in a file of its own compiled for its processors: the
// bytes of state a build needs, and Segments::correlate_part on that state
// (at a 64-byte boundary).
struct SegmentsBuild {
  static size_t avx_vnni_bytes(int32_t n_channels);
  static void avx_vnni(uint8_t *state, int32_t n_channels, const Interleaved &series,
                       uint64_t first, uint64_t end, double *g, uint64_t *sums);
  static size_t avx512_vnni_bytes(int32_t n_channels);
  static void avx512_vnni(uint8_t *state, int32_t n_channels, const Interleaved &series,
                          uint64_t first, uint64_t end, double *g, uint64_t *sums);
};

}  // namespace fova::multi_tau
