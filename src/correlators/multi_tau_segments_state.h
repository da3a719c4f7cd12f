// What the builds of the segmented multi-tau engine (multi_tau_segments.h)
// share: the layout constants, the state in the arena and its rings, the
// order in which a part's history is seeded, and where each lane's sums go
// in g. Each build's file includes it and compiles it for its own
// processors, so all of it has internal linkage: no inline code of one
// build may stand in for another's at link time.
#pragma once

#include <xmmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "correlators/tile_state.h"

namespace fova::multi_tau::segments {
namespace {

constexpr int segment = 128;       // frames of a segment
constexpr int band = 4 * segment;  // frames of a band
constexpr int history = 16;        // rows before a segment its lags reach
constexpr int int_levels = 6;      // levels 1 ... 6 in 16-bit halves
constexpr int lanes = tile_lanes;  // series of a tile
constexpr size_t layout_rows = history + segment;
constexpr size_t row_bytes = 4 * lanes;  // a layout row of the whole tile

// Blocks of level c in a band, and the rows of its ring: a power of two
// with room for the band's blocks and the history before them.
constexpr int band_blocks(int c) { return band >> c; }
constexpr int ring_rows(int c) {
  int rows = 32;
  while (rows < history + band_blocks(c)) rows *= 2;
  return rows;
}

// Where the state lies in the arena; every piece a multiple of 64 bytes.
// The layouts hold a tile's rows group after group, whatever the width of
// a build's vectors: layout_rows rows of row_bytes a tile.
struct Layout {
  size_t layout0, layout_levels, rings[int_levels + 1], sums0, level_sums, pixel_sums, double_rings,
      double_sums, seeds, bytes;

  explicit Layout(int32_t channels) {
    size_t at = 0;
    const auto take = [&at](size_t bytes) {
      const size_t here = at;
      at += (bytes + 63) / 64 * 64;
      return here;
    };
    layout0 = take(layout_rows * row_bytes);
    layout_levels = take(layout_rows * row_bytes);
    for (int c = 1; c <= int_levels; ++c)
      rings[c] = take(static_cast<size_t>(ring_rows(c)) * lanes * 2);
    sums0 = take(16 * lanes * 8);
    level_sums = take(int_levels * 8 * lanes * 8);
    pixel_sums = take(lanes * 8);
    const auto doubles = static_cast<size_t>(std::max(0, channels - 1 - int_levels));
    double_rings = take(doubles * history * lanes * 8);
    double_sums = take(doubles * 8 * lanes * 8);
    seeds = take(static_cast<size_t>(channels) * history * lanes * 8);
    bytes = at;
  }
};

// The pieces of the state of one call. The 64-bit sums are per group of
// `Width` lanes (a build's vector), group after group.
struct State {
  int32_t channels;
  int levels;  // levels in 16-bit halves: min(6, channels - 1)
  uint8_t *layout0;
  uint8_t *layout_levels;
  int16_t *rings[int_levels + 1];  // [block % ring_rows][lane]
  int64_t *sums0;                  // [group][lag][lane]
  int64_t *level_sums;             // [level - 1][group][lag][lane]
  int64_t *pixel_sums;             // [group][lane]: the samples
  double *double_rings;            // [level - 7][block % 16][lane]
  double *double_sums;             // [level - 7][lag][lane]
  double *seeds;                   // [channel][back][lane]

  // The state in `arena` (at a 64-byte boundary), zero: the rings stand
  // for the blocks before the series.
  State(uint8_t *arena, int32_t n_channels)
      : channels(n_channels), levels(std::min(int_levels, n_channels - 1)) {
    const Layout layout(n_channels);
    layout0 = arena + layout.layout0;
    layout_levels = arena + layout.layout_levels;
    rings[0] = nullptr;
    for (int c = 1; c <= int_levels; ++c)
      rings[c] = reinterpret_cast<int16_t *>(arena + layout.rings[c]);
    sums0 = reinterpret_cast<int64_t *>(arena + layout.sums0);
    level_sums = reinterpret_cast<int64_t *>(arena + layout.level_sums);
    pixel_sums = reinterpret_cast<int64_t *>(arena + layout.pixel_sums);
    double_rings = reinterpret_cast<double *>(arena + layout.double_rings);
    double_sums = reinterpret_cast<double *>(arena + layout.double_sums);
    seeds = reinterpret_cast<double *>(arena + layout.seeds);
    std::memset(arena + layout.rings[1], 0, layout.seeds - layout.rings[1]);
  }

  int16_t *block(int c, int64_t index) const {
    return rings[c] + (static_cast<uint64_t>(index) & (ring_rows(c) - 1)) * lanes;
  }
  double *double_block(int c, int64_t index) const {
    return double_rings +
           (size_t(c - 1 - int_levels) * history + (static_cast<uint64_t>(index) & 15)) * lanes;
  }
  double *double_lag_sums(int c) const {
    return double_sums + size_t(c - 1 - int_levels) * 8 * lanes;
  }
};

// Each level's 16 blocks before `first` into the rings: the newer eight of
// a level are the pairs of the level below, the older eight summed afresh
// by sum_frames(from, to, out), out[lane] = the samples [from, to) of each
// lane, from clipped at 0.
template <typename SumFrames>
void seed(const State &s, int64_t first, const SumFrames &sum_frames) {
  const auto seed_at = [&s](int c, int back) {
    return s.seeds + (size_t(c) * history + back) * lanes;
  };
  for (int c = 1; c < s.channels; ++c) {
    const int64_t length = int64_t{1} << c, newest = (first >> c) - 1;
    for (int back = 0; back < history; ++back) {
      double *out = seed_at(c, back);
      const int64_t index = newest - back;
      if (c > 1 && back < history / 2) {
        const double *newer = seed_at(c - 1, 2 * back), *older = seed_at(c - 1, 2 * back + 1);
        for (int k = 0; k < lanes; ++k) out[k] = newer[k] + older[k];
      } else {
        sum_frames(index * length, (index + 1) * length, out);
      }
      if (c <= s.levels) {
        int16_t *block = s.block(c, index);
        for (int k = 0; k < lanes; ++k) block[k] = static_cast<int16_t>(out[k]);
      } else {
        std::memcpy(s.double_block(c, index), out, lanes * sizeof(double));
      }
    }
  }
}

// The blocks of levels 1 ... s.levels in the band at f0 that a series
// ending at `end` does not complete, zero.
inline void zero_incomplete_blocks(const State &s, int64_t f0, int64_t end) {
  if (f0 + band <= end) return;
  for (int c = 1; c <= s.levels; ++c) {
    const int64_t complete = end >> c, first = f0 >> c;
    for (int b = 0; b < band_blocks(c); ++b) {
      if (first + b >= complete) std::memset(s.block(c, first + b), 0, lanes * 2);
    }
  }
}

// The band's complete blocks of level 7, from the pairs of level 6, each
// through push(c, index, values) into the levels in doubles.
template <typename PushDoubleBlock>
void double_levels(const State &s, int64_t f0, int64_t end, const PushDoubleBlock &push) {
  if (s.channels - 1 <= int_levels) return;
  constexpr int c = int_levels + 1;
  const int64_t first = f0 >> c, complete = end >> c;
  for (int b = 0; b < band_blocks(c) && first + b < complete; ++b) {
    const int16_t *older = s.block(c - 1, 2 * (first + b));
    const int16_t *newer = s.block(c - 1, 2 * (first + b) + 1);
    alignas(64) double values[lanes];
    for (int k = 0; k < lanes; ++k) values[k] = double(older[k] + newer[k]);
    push(c, first + b, values);
  }
}

// The series of lane l of group m in a build of `Width`-lane vectors,
// which lays out rows with unpacks inside each 128-bit part: channel 0
// from four segments of bytes, the levels from two segments of 16-bit
// blocks.
template <int Width>
constexpr uint32_t series_of_channel0(int m, int l) {
  return 4 * Width * (m / 4) + 16 * (l / 4) + 4 * (m % 4) + l % 4;
}
template <int Width>
constexpr uint32_t series_of_level(int m, int l) {
  return 2 * Width * (m / 2) + 8 * (l / 4) + 4 * (m % 2) + l % 4;
}

// g[k * L + j] = accumulator j of lane k < `width` (L = 8 (channels + 1)),
// and with `sums`, sums[k] = lane k's samples, from the state of a build
// of `Width`-lane vectors.
template <int Width>
void gather(const State &s, uint32_t width, double *g, uint64_t *sums) {
  constexpr int groups = lanes / Width;
  const size_t lags = 8 * static_cast<size_t>(s.channels + 1);
  for (int m = 0; m < groups; ++m) {
    for (int l = 0; l < Width; ++l) {
      const uint32_t k = series_of_channel0<Width>(m, l);
      if (k >= width) continue;
      for (int j = 0; j < 16; ++j) g[k * lags + j] = double(s.sums0[(m * 16 + j) * Width + l]);
      if (sums != nullptr) sums[k] = static_cast<uint64_t>(s.pixel_sums[m * Width + l]);
    }
  }
  for (int c = 1; c <= s.levels; ++c) {
    for (int m = 0; m < groups; ++m) {
      const int64_t *level = s.level_sums + ((c - 1) * groups + m) * 8 * Width;
      for (int l = 0; l < Width; ++l) {
        const uint32_t k = series_of_level<Width>(m, l);
        if (k >= width) continue;
        for (int j = 0; j < 8; ++j) g[k * lags + 8 + 8 * c + j] = double(level[j * Width + l]);
      }
    }
  }
  for (int c = int_levels + 1; c < s.channels; ++c) {
    const double *level = s.double_lag_sums(c);
    for (uint32_t k = 0; k < width; ++k) {
      for (int j = 0; j < 8; ++j) g[k * lags + 8 + 8 * c + j] = level[j * lanes + k];
    }
  }
}

// Each segment's rows are asked for `fetch_ahead` rows before they are laid
// out, those near a segment's end in the next band: a tile reads a line or
// two of frames a kilobyte or more apart, which the processor does not
// fetch ahead by itself. Rows r and r + 1 of the band at f0, of `row`
// bytes a tile `stride` apart, in a series that ends at `end`;
// `second_line` when a row crosses a line.
constexpr int fetch_ahead = 32;
inline void fetch_rows_ahead(const uint8_t *base, size_t stride, size_t row, int64_t end,
                             int64_t f0, int r, bool second_line) {
  const int64_t later =
      f0 + (r + fetch_ahead < segment ? r + fetch_ahead : band + r + fetch_ahead - segment);
  for (int j = 0; j < 4; ++j) {
    const int64_t f = later + j * segment;
    if (f + 1 >= end) break;
    const uint8_t *p = base + static_cast<size_t>(f) * stride;
    for (const uint8_t *at : {p, p + stride}) {
      _mm_prefetch(reinterpret_cast<const char *>(at), _MM_HINT_T0);
      if (second_line) _mm_prefetch(reinterpret_cast<const char *>(at + row - 1), _MM_HINT_T0);
    }
  }
}

}  // namespace
}  // namespace fova::multi_tau::segments
