// What the tiled multi-tau engine works on, shared by its builds for each
// lane width (multi_tau_tiles_kernel.h): the layout of its band of frames,
// the scratch the Tiles object owns, and the entries of each build. Plain
// data only, so that the build compiled for AVX2 shares no inline code with
// the others.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fova::multi_tau {

inline constexpr uint32_t tile_lanes = 64;
// Frames the engine takes at a time; a multiple of every paired level's
// block and of the first tail level's.
inline constexpr uint32_t band_frames = 1024;
// A tile's values of one frame in the band, at most 16-bit.
inline constexpr size_t band_row_bytes = 2 * tile_lanes;
// Levels from here on run in doubles, from blocks of 2^tail_level samples.
inline constexpr int tail_level = 8;
// Blocks a tail level keeps: the longest lag is 16 blocks.
inline constexpr uint32_t tail_history = 16;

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
  uint32_t lanes;
  uint32_t tiles;
  int32_t lags;
  void *groups;       // groups_per_tile groups of the kernel per tile
  double *sums;       // per group, lag and lane: the accumulators so far
  uint8_t *band;      // per tile: band_frames rows of band_row_bytes
  double *tail;       // per tile and tail level: tail_history blocks x tile_lanes
  double *tail_sums;  // per tile and tail level: 8 lags x tile_lanes
};

// A tile's state lane by lane, as the per-series engine holds it: the last
// blocks of every channel (back 0 the newest) and the accumulators.
struct TileLanes {
  double *blocks;  // [lane][channel][back], tail_history backs
  double *g;       // [lane][lag]
};

struct TileKernel {
  size_t group_bytes;  // scratch of one group of lanes
  uint32_t group_lanes;
  // Zero state: no sample seen.
  void (*reset)(TileState &state);
  // Runs samples [first, end) of the band, first a multiple of band_frames,
  // for the tiles with use_tile set; `end` is also where the series ends for
  // now (blocks it cuts are left for later: end == first + band_frames, or
  // the series' last sample).
  void (*run_band)(TileState &state, uint32_t value_bytes, const bool *use_tile, uint64_t first,
                   uint64_t end);
  // g[k * lags + j] = accumulator j of lane k for the lanes of the tiles with
  // use_tile set; the state is spent.
  void (*finish)(TileState &state, const bool *use_tile, double *g);
  // The state of one tile after `samples` samples, a multiple of
  // band_frames; the state stays.
  void (*read_tile)(TileState &state, uint32_t tile, uint64_t samples, TileLanes out);
  // On a reset state: one tile as it is after `samples` samples, a multiple
  // of band_frames and of every channel's block, with none of their
  // products counted. blocks[(channel * tail_history + back) * tile_lanes
  // + lane] is the block `back` before the newest one of each channel, 0
  // before the first; the blocks of a channel below tail_level are below
  // 2^15.
  void (*seed_tile)(TileState &state, uint32_t tile, uint64_t samples, const double *blocks);
};

TileKernel sse2_tile_kernel();
// x86-64 builds only:
TileKernel avx2_tile_kernel();
TileKernel avx_vnni_tile_kernel();
TileKernel avx512_vnni_tile_kernel();

// The builds of the kernel, narrowest first; every one gives the same
// accumulators bit for bit.
enum class TilePath : int32_t { sse2, avx2, avx_vnni, avx512_vnni };
inline constexpr TilePath tile_paths[] = {TilePath::sse2, TilePath::avx2, TilePath::avx_vnni,
                                          TilePath::avx512_vnni};
const char *tile_path_name(TilePath path);
// Built into this library and run by this processor.
bool tile_path_runs(TilePath path);
// The build of `path`, which must run.
TileKernel tile_kernel(TilePath path);
// The widest build the processor runs, or the one forced; with AVX-VNNI
// or AVX-512 VNNI, snaps go through the segmented engine
// (multi_tau_segments.h).
TilePath best_tile_path();
TileKernel best_tile_kernel();
// For tests and benchmarks, which measure and check each build through the
// exported calls: best_tile_kernel() gives `path` from now on, if it runs
// (false, and nothing changes, if not); release_tile_path() undoes it.
bool force_tile_path(TilePath path);
void release_tile_path();

}  // namespace fova::multi_tau
