// The tiled multi-tau engine, for a lane type L (int_lanes.h,
// int_lanes_avx2.h, int_lanes_avx512.h); see multi_tau_tiles.h for what it computes.
//
// The frames are read in bands of 1024, once and in order, and laid out
// tile after tile (64 lanes a tile); the tiles then run through the band in
// chunks of 256 samples, one group of L::width lanes at a time. Level c of a
// group is its series of blocks of 2^c samples, held twice as rows of two
// consecutive blocks per lane packed in 16-bit halves: the even rows pair
// blocks (2r, 2r + 1), the odd rows (2r - 1, 2r). Then the products of row
// r with the row `lag` blocks before it cover blocks 2r and 2r + 1 at once,
// and for any lag that row is a whole row of one of the two copies. Each
// level keeps its last eight rows of both copies in front of the next
// chunk's, enough for the longest lag of 16 blocks. Levels 0 ... 7 run like
// this; the blocks of level 8 no longer fit 15 bits and go, as they are
// completed, through the remaining levels in doubles, each level keeping its
// last 16 blocks per lane. So the state has a fixed size whatever the length
// of the series, and a series may be fed a band at a time.
//
// Everything here is a member of the class template, and nothing from the
// standard library's templates is used: the AVX2 build of this code must
// not share an inline function with the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "correlators/tile_state.h"

namespace fova::multi_tau {

template <class L>
struct TileEngine {
  using Vec = typename L::Vec;

  static constexpr uint32_t tile_lanes = multi_tau::tile_lanes;
  static constexpr uint32_t width = L::width;
  static constexpr uint32_t groups_per_tile = tile_lanes / width;
  static constexpr uint32_t chunk = 256;  // 2^8: the blocks of every paired level align
  static constexpr uint32_t band_frames = multi_tau::band_frames;
  static constexpr int history_rows = 8;
  static constexpr int max_paired_levels = 8;
  static constexpr int tail_level = multi_tau::tail_level;
  static constexpr size_t row_bytes = band_row_bytes;
  static constexpr uint32_t sample_limit = 255;

  // The blocks of the last paired level fit the 16-bit halves, and a
  // level's 32-bit sums, flushed to doubles every 2^(7 - c) chunks, stay
  // below 2^31: a chunk adds 128 / 2^c pair products of at most
  // 2 (255 * 2^c)^2 per lane.
  static_assert((sample_limit << (max_paired_levels - 1)) < (1u << 15));
  static_assert(uint64_t{chunk} * sample_limit * sample_limit * (1u << (max_paired_levels - 1)) <
                (uint64_t{1} << 31));

  static constexpr uint32_t level_rows(int level) { return chunk >> (level + 1); }
  static constexpr size_t level_offset(int level) {
    size_t offset = 0;
    for (int c = 0; c < level; ++c) offset += 2 * (history_rows + size_t{level_rows(c)});
    return offset;
  }
  static constexpr int sums_offset(int level) { return level == 0 ? 0 : 8 + 8 * level; }
  static constexpr int lag_count(int level) { return level == 0 ? 16 : 8; }
  static constexpr int g_offset(int level) { return level == 0 ? 0 : 8 * (level + 1); }
  static constexpr uint32_t flush_period(int level) {
    return 1u << (max_paired_levels - 1 - level);
  }
  static constexpr uint32_t smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }
  static_assert(max_paired_levels == tail_level && band_frames % chunk == 0 &&
                band_frames % (1u << tail_level) == 0);

  struct Group {
    Vec rows[level_offset(max_paired_levels)];
    Vec sums[sums_offset(max_paired_levels)];
    Vec last[max_paired_levels];  // each level's last block, as plain lanes

    Vec *even(int level) { return rows + level_offset(level) + history_rows; }
    Vec *odd(int level) { return even(level) + level_rows(level) + history_rows; }
  };

  static TileKernel kernel() {
    return {sizeof(Group), width, &reset, &run_band, &finish, &read_tile, &seed_tile};
  }

  // The row `Lag` blocks before row r: even rows for even lags, odd ones for
  // odd lags. `even` and `odd` point at the chunk's first row.
  template <int Lag>
  static Vec lagged(const Vec *even, const Vec *odd, ptrdiff_t r) {
    if constexpr (Lag % 2 == 0) {
      return even[r - Lag / 2];
    } else {
      return odd[r - (Lag - 1) / 2];
    }
  }

  // sums[k] += products of rows with the rows First + k blocks before them,
  // k < 8: eight accumulators, the row and its partner fill the registers.
  template <int First>
  static void correlate_rows(const Vec *even, const Vec *odd, ptrdiff_t rows, Vec *sums) {
    Vec s0 = sums[0], s1 = sums[1], s2 = sums[2], s3 = sums[3];
    Vec s4 = sums[4], s5 = sums[5], s6 = sums[6], s7 = sums[7];
    for (ptrdiff_t r = 0; r < rows; ++r) {
      const Vec a = even[r];
      s0 = L::add_pair_products(s0, a, lagged<First>(even, odd, r));
      s1 = L::add_pair_products(s1, a, lagged<First + 1>(even, odd, r));
      s2 = L::add_pair_products(s2, a, lagged<First + 2>(even, odd, r));
      s3 = L::add_pair_products(s3, a, lagged<First + 3>(even, odd, r));
      s4 = L::add_pair_products(s4, a, lagged<First + 4>(even, odd, r));
      s5 = L::add_pair_products(s5, a, lagged<First + 5>(even, odd, r));
      s6 = L::add_pair_products(s6, a, lagged<First + 6>(even, odd, r));
      s7 = L::add_pair_products(s7, a, lagged<First + 7>(even, odd, r));
    }
    sums[0] = s0, sums[1] = s1, sums[2] = s2, sums[3] = s3;
    sums[4] = s4, sums[5] = s5, sums[6] = s6, sums[7] = s7;
  }

  // The rows of a level from the even rows of the level below: each row
  // there holds two blocks whose sum is one block here. Blocks that the
  // series does not complete are zero.
  static void build_level(const Vec *below, uint32_t rows, uint64_t first_block, uint64_t complete,
                          Vec *even, Vec *odd, Vec &last) {
    Vec previous = last;
    const bool whole = first_block + 2 * rows <= complete;
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t q = 2 * r;
      const Vec b0 = whole || first_block + q < complete ? L::sum_pairs(below[q]) : L::zero();
      const Vec b1 =
          whole || first_block + q + 1 < complete ? L::sum_pairs(below[q + 1]) : L::zero();
      even[r] = L::pair(b0, b1);
      odd[r] = L::pair(previous, b0);
      previous = b1;
    }
    last = previous;
  }

  // The last eight rows of both copies move in front of the next chunk's
  // (forwards: the copies may overlap when a chunk has fewer rows).
  static void keep_history(Vec *even, Vec *odd, uint32_t rows) {
    for (int i = 0; i < history_rows; ++i) {
      even[i - history_rows] = even[static_cast<ptrdiff_t>(rows) - history_rows + i];
      odd[i - history_rows] = odd[static_cast<ptrdiff_t>(rows) - history_rows + i];
    }
  }

  static Group *groups(TileState &s) { return static_cast<Group *>(s.groups); }
  static double *group_sums(TileState &s, size_t group) {
    return s.sums + group * static_cast<size_t>(s.lags) * width;
  }
  static uint32_t tile_width(const TileState &s, uint32_t tile) {
    return smaller(tile_lanes, s.lanes - tile * tile_lanes);
  }
  static int paired_levels(const TileState &s) {
    return s.channels < max_paired_levels ? s.channels : max_paired_levels;
  }
  static int tail_levels(const TileState &s) {
    return s.channels > tail_level ? s.channels - tail_level : 0;
  }
  // Tail level `level` of `tile`, counted over all tiles.
  static size_t tail_index(const TileState &s, uint32_t tile, int level) {
    return size_t{tile} * static_cast<size_t>(tail_levels(s)) +
           static_cast<size_t>(level - tail_level);
  }
  static double *tail_blocks(TileState &s, uint32_t tile, int level) {
    return s.tail + tail_index(s, tile, level) * tail_history * tile_lanes;
  }
  static double *tail_sums(TileState &s, uint32_t tile, int level) {
    return s.tail_sums + tail_index(s, tile, level) * 8 * tile_lanes;
  }

  static void reset(TileState &s) {
    const size_t all_groups = size_t{s.tiles} * groups_per_tile;
    std::memset(static_cast<void *>(s.groups), 0, all_groups * sizeof(Group));
    std::memset(s.sums, 0, all_groups * static_cast<size_t>(s.lags) * width * sizeof(double));
    const size_t tails = size_t{s.tiles} * static_cast<size_t>(tail_levels(s));
    if (tails > 0) {
      std::memset(s.tail, 0, tails * tail_history * tile_lanes * sizeof(double));
      std::memset(s.tail_sums, 0, tails * 8 * tile_lanes * sizeof(double));
    }
  }

  static void run_band(TileState &s, uint32_t value_bytes, const bool *use_tile, uint64_t first,
                       uint64_t end) {
    for (uint32_t tile = 0; tile < s.tiles; ++tile) {
      if (!use_tile[tile]) continue;
      const uint32_t present = (tile_width(s, tile) + width - 1) / width;
      for (uint64_t t0 = first; t0 < end; t0 += chunk) {
        fill_samples(s, value_bytes, tile, static_cast<uint32_t>(t0 - first));
        for (uint32_t k = 0; k < present; ++k) run_group(s, tile, k, t0, end);
      }
    }
  }

  static void finish(TileState &s, const bool *use_tile, double *g) {
    for (uint32_t tile = 0; tile < s.tiles; ++tile) {
      if (!use_tile[tile]) continue;
      double *tile_g = g + size_t{tile} * tile_lanes * static_cast<size_t>(s.lags);
      finish_tile(s, tile, tile_g);
      add_tail_sums(s, tile, tile_g);
    }
  }

  // Level 0 of every group of a tile for the chunk at band row `row`: the
  // even rows from the band, the odd rows from the even ones (row r
  // straddles even rows r - 1 and r; row -1 is history).
  static void fill_samples(TileState &s, uint32_t value_bytes, uint32_t tile, uint32_t row) {
    const uint8_t *band = s.band + (size_t{tile} * band_frames + row) * row_bytes;
    Group *tile_groups = groups(s) + size_t{tile} * groups_per_tile;
    for (uint32_t r = 0; r < level_rows(0); ++r) {
      const uint8_t *x = band + (2 * r) * row_bytes;
      const uint8_t *y = band + (2 * r + 1) * row_bytes;
      Vec even[groups_per_tile];
      if (value_bytes == 2) {
        constexpr uint32_t lanes = L::u16_lanes;
        for (uint32_t k = 0; k < tile_lanes / lanes; ++k) {
          L::pair_rows_u16(x + 2 * lanes * k, y + 2 * lanes * k, even + lanes / width * k);
        }
      } else {
        for (uint32_t k = 0; k < tile_lanes / 16; ++k) {
          L::pair_rows_u8(x + 16 * k, y + 16 * k, even + 16 / width * k);
        }
      }
      for (uint32_t k = 0; k < groups_per_tile; ++k) tile_groups[k].even(0)[r] = even[k];
    }
    for (uint32_t k = 0; k < groups_per_tile; ++k) {
      const Vec *even = tile_groups[k].even(0);
      Vec *odd = tile_groups[k].odd(0);
      for (ptrdiff_t r = 0; r < static_cast<ptrdiff_t>(level_rows(0)); ++r) {
        odd[r] = L::straddle(even[r - 1], even[r]);
      }
    }
  }

  static void run_group(TileState &s, uint32_t tile, uint32_t k, uint64_t t0, uint64_t end) {
    const size_t index = size_t{tile} * groups_per_tile + k;
    Group &group = groups(s)[index];
    double *const sums = group_sums(s, index);
    const int paired = paired_levels(s);
    const uint64_t chunk_index = t0 / chunk;
    for (int c = 0; c < paired; ++c) {
      Vec *even = group.even(c), *odd = group.odd(c);
      if (c > 0) {
        build_level(group.even(c - 1), level_rows(c), t0 >> c, end >> c, even, odd, group.last[c]);
        keep_history(group.even(c - 1), group.odd(c - 1), level_rows(c - 1));
      }
      Vec *level_sums = group.sums + sums_offset(c);
      const auto rows = static_cast<ptrdiff_t>(level_rows(c));
      if (c == 0) {
        correlate_rows<1>(even, odd, rows, level_sums);
        correlate_rows<9>(even, odd, rows, level_sums + 8);
      } else {
        correlate_rows<9>(even, odd, rows, level_sums);
      }
      if ((chunk_index + 1) % flush_period(c) == 0) {
        for (int j = 0; j < lag_count(c); ++j) {
          L::add_to(level_sums[j], sums + static_cast<size_t>(g_offset(c) + j) * width);
          level_sums[j] = L::zero();
        }
      }
    }
    const int top = paired - 1;
    if (tail_levels(s) > 0) {
      // The tail's blocks: one per row of the last paired level.
      const Vec *rows = group.even(top);
      const uint64_t first_block = t0 >> tail_level;
      for (uint32_t q = 0; q < level_rows(top) && first_block + q < (end >> tail_level); ++q) {
        double block[width] = {};
        L::add_to(L::sum_pairs(rows[q]), block);
        push_tail(s, tile, k * width, block, first_block + q);
      }
    }
    keep_history(group.even(top), group.odd(top), level_rows(top));
  }

  // Block q of the first tail level for the lanes from lane0 on, then the
  // blocks it completes above: products with the blocks 9 ... 16 back, in
  // doubles, exact since every product and sum is an integer below 2^53.
  // The block, the blocks kept and the sums never overlap: restrict lets
  // the compiler run the lanes as vectors.
  static void push_tail(TileState &s, uint32_t tile, uint32_t lane0, double *__restrict block,
                        uint64_t q) {
    for (int c = tail_level; c < s.channels; ++c) {
      double *const blocks = tail_blocks(s, tile, c) + lane0;
      double *const sums = tail_sums(s, tile, c) + lane0;
      for (uint32_t j = 0; j < 8 && q >= 9 + j; ++j) {
        const double *__restrict b = blocks + ((q - 9 - j) % tail_history) * tile_lanes;
        double *__restrict sum = sums + size_t{j} * tile_lanes;
        for (uint32_t lane = 0; lane < width; ++lane) sum[lane] += block[lane] * b[lane];
      }
      double *const newest = blocks + (q % tail_history) * tile_lanes;
      for (uint32_t lane = 0; lane < width; ++lane) newest[lane] = block[lane];
      if ((q & 1) == 0) return;
      // Blocks q - 1 and q make block q / 2 of the next level.
      const double *before = blocks + ((q - 1) % tail_history) * tile_lanes;
      for (uint32_t lane = 0; lane < width; ++lane) block[lane] += before[lane];
      q /= 2;
    }
  }

  // The sums since each level's last flush, then the tile's accumulators
  // lane after lane.
  static void finish_tile(TileState &s, uint32_t tile, double *g) {
    const auto lags = static_cast<size_t>(s.lags);
    const uint32_t lanes = tile_width(s, tile);
    const int paired = paired_levels(s);
    for (uint32_t k = 0; k * width < lanes; ++k) {
      const size_t index = size_t{tile} * groups_per_tile + k;
      Group &group = groups(s)[index];
      double *sums = group_sums(s, index);
      for (int c = 0; c < paired; ++c) {
        for (int j = 0; j < lag_count(c); ++j) {
          L::add_to(group.sums[sums_offset(c) + j],
                    sums + static_cast<size_t>(g_offset(c) + j) * width);
        }
      }
      const uint32_t in_group = smaller(width, lanes - k * width);
      for (uint32_t lane = 0; lane < in_group; ++lane) {
        double *out = g + (size_t{k} * width + lane) * lags;
        for (size_t j = 0; j < lags; ++j) out[j] = sums[j * width + lane];
      }
    }
  }

  static void add_tail_sums(TileState &s, uint32_t tile, double *g) {
    const uint32_t lanes = tile_width(s, tile);
    for (int c = tail_level; c < s.channels; ++c) {
      const double *sums = tail_sums(s, tile, c);
      for (uint32_t lane = 0; lane < lanes; ++lane) {
        for (uint32_t j = 0; j < 8; ++j) {
          g[lane * static_cast<size_t>(s.lags) + static_cast<size_t>(g_offset(c)) + j] +=
              sums[size_t{j} * tile_lanes + lane];
        }
      }
    }
  }

  // At a band's end every paired level's history holds its last 16 blocks,
  // two to a row, the later one in the high half.
  static void read_tile(TileState &s, uint32_t tile, uint64_t samples, TileLanes out) {
    const auto lags = static_cast<size_t>(s.lags);
    const auto channels = static_cast<size_t>(s.channels);
    const uint32_t lanes = tile_width(s, tile);
    const int paired = paired_levels(s);
    for (uint32_t k = 0; k * width < lanes; ++k) {
      const size_t index = size_t{tile} * groups_per_tile + k;
      Group &group = groups(s)[index];
      const double *sums = group_sums(s, index);
      const uint32_t in_group = smaller(width, lanes - k * width);
      for (int c = 0; c < paired; ++c) {
        const Vec *even = group.even(c);
        for (int r = 1; r <= history_rows; ++r) {
          int32_t pairs[width];
          L::store(even[-r], pairs);
          for (uint32_t lane = 0; lane < in_group; ++lane) {
            const auto bits = static_cast<uint32_t>(pairs[lane]);
            double *b =
                out.blocks +
                ((size_t{k} * width + lane) * channels + static_cast<size_t>(c)) * tail_history;
            b[2 * r - 2] = bits >> 16;
            b[2 * r - 1] = bits & 0xFFFFu;
          }
        }
        for (int j = 0; j < lag_count(c); ++j) {
          int32_t open[width];
          L::store(group.sums[sums_offset(c) + j], open);
          const size_t lag = static_cast<size_t>(g_offset(c) + j);
          for (uint32_t lane = 0; lane < in_group; ++lane) {
            out.g[(size_t{k} * width + lane) * lags + lag] = sums[lag * width + lane] + open[lane];
          }
        }
      }
    }
    for (int c = tail_level; c < s.channels; ++c) {
      const double *blocks = tail_blocks(s, tile, c);
      const double *sums = tail_sums(s, tile, c);
      const uint64_t pushes = samples >> c;
      for (uint32_t lane = 0; lane < lanes; ++lane) {
        double *b = out.blocks + (size_t{lane} * channels + static_cast<size_t>(c)) * tail_history;
        for (uint32_t back = 0; back < tail_history; ++back) {
          b[back] = back < pushes ? blocks[((pushes - 1 - back) % tail_history) * tile_lanes + lane]
                                  : 0.0;
        }
        for (uint32_t j = 0; j < 8; ++j) {
          out.g[lane * lags + static_cast<size_t>(g_offset(c)) + j] =
              sums[size_t{j} * tile_lanes + lane];
        }
      }
    }
  }

  // Block `back` of `channel` for lane `lane` of a tile `lanes` wide, as
  // seed_tile takes them; 0 past the lanes and the blocks kept.
  static uint32_t seed_block(const double *blocks, uint32_t lanes, uint32_t lane, int channel,
                             int back) {
    if (lane >= lanes || back >= static_cast<int>(tail_history)) return 0;
    return static_cast<uint32_t>(
        blocks[(static_cast<size_t>(channel) * tail_history + static_cast<size_t>(back)) *
                   tile_lanes +
               lane]);
  }

  // The rows in front of each paired level's first chunk hold the last 16
  // blocks as a band's end leaves them (read_tile), the odd copy shifted by
  // one block; `last` the newest block. The tail levels' rings hold block q
  // at q % tail_history.
  static void seed_tile(TileState &s, uint32_t tile, uint64_t samples, const double *blocks) {
    const uint32_t lanes = tile_width(s, tile);
    const int paired = paired_levels(s);
    for (uint32_t k = 0; k * width < lanes; ++k) {
      Group &group = groups(s)[size_t{tile} * groups_per_tile + k];
      for (int c = 0; c < paired; ++c) {
        Vec *even = group.even(c), *odd = group.odd(c);
        int32_t e[width], o[width], last[width];
        for (int r = 1; r <= history_rows; ++r) {
          for (uint32_t i = 0; i < width; ++i) {
            const uint32_t lane = k * width + i;
            const uint32_t newer = seed_block(blocks, lanes, lane, c, 2 * r - 2);
            const uint32_t older = seed_block(blocks, lanes, lane, c, 2 * r - 1);
            const uint32_t oldest = seed_block(blocks, lanes, lane, c, 2 * r);
            e[i] = static_cast<int32_t>(older | newer << 16);
            o[i] = static_cast<int32_t>(oldest | older << 16);
          }
          even[-r] = L::load(e);
          odd[-r] = L::load(o);
        }
        for (uint32_t i = 0; i < width; ++i) {
          last[i] = static_cast<int32_t>(seed_block(blocks, lanes, k * width + i, c, 0));
        }
        group.last[c] = L::load(last);
      }
    }
    for (int c = tail_level; c < s.channels; ++c) {
      double *ring = tail_blocks(s, tile, c);
      const uint64_t pushes = samples >> c;
      for (uint32_t back = 0; back < tail_history && back < pushes; ++back) {
        double *slot = ring + ((pushes - 1 - back) % tail_history) * tile_lanes;
        const double *from = blocks + (static_cast<size_t>(c) * tail_history + back) * tile_lanes;
        for (uint32_t lane = 0; lane < lanes; ++lane) slot[lane] = from[lane];
      }
    }
  }
};

}  // namespace fova::multi_tau
