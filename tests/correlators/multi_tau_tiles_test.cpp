// Each build of the tiled multi-tau kernel against MultiTauCorr fed one
// series at a time, bit for bit: the builds a processor does not pick are
// reached only here, directly or forced under the stream correlator.
#include "correlators/multi_tau_tiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "correlators/multi_tau_engine.h"
#include "correlators/multi_tau_segments.h"
#include "correlators/multi_tau_stream.h"
#include "support/forced_path.h"

namespace {

namespace mt = fova::multi_tau;

// Raw accumulators of one series through a fresh engine.
std::vector<double> plain(const std::vector<uint16_t> &series, int channels) {
  CorrChannels *engine = ConstrCorrChannels(channels);
  for (const uint16_t v : series) MultiTauCorr(v, engine);
  std::vector<double> g(engine->G, engine->G + 8 * (channels + 1));
  DestrCorrChannels(engine);
  return g;
}

struct Case {
  int channels;
  uint32_t samples, lanes, value_bytes;
};

// Frames of a case, lane after lane, and each lane's series.
struct CaseFrames {
  std::vector<uint8_t> bytes;
  std::vector<std::vector<uint16_t>> series;
};

CaseFrames frames_of(const Case &c) {
  std::mt19937 random(c.samples);
  CaseFrames f{std::vector<uint8_t>(size_t{c.samples} * c.lanes * c.value_bytes),
               std::vector<std::vector<uint16_t>>(c.lanes, std::vector<uint16_t>(c.samples))};
  for (uint32_t t = 0; t < c.samples; ++t) {
    for (uint32_t k = 0; k < c.lanes; ++k) {
      // Sparse, dense and saturated lanes, and square waves of 0 and 255
      // of several periods: the most negative products where the partner
      // is taken as a signed byte minus 128.
      const uint32_t r = random();
      const uint32_t kind = k % 4;
      const uint16_t v = kind == 0   ? (r % 16 == 0)
                         : kind == 1 ? r % 256
                         : kind == 2 ? 255
                                     : ((t / (k / 4 + 1)) % 2) * 255;
      f.series[k][t] = v;
      uint8_t *at = f.bytes.data() + (size_t{t} * c.lanes + k) * c.value_bytes;
      at[0] = static_cast<uint8_t>(v);
      if (c.value_bytes == 2) at[1] = 0;
    }
  }
  return f;
}

// g against each lane's plain accumulators, bit for bit.
void expect_plain(const Case &c, const CaseFrames &f, const std::vector<double> &g) {
  const size_t lags = 8 * (c.channels + 1);
  for (uint32_t k = 0; k < c.lanes; ++k) {
    const std::vector<double> expected = plain(f.series[k], c.channels);
    for (size_t j = 0; j < lags; ++j) {
      ASSERT_EQ(std::bit_cast<uint64_t>(g[k * lags + j]), std::bit_cast<uint64_t>(expected[j]))
          << "lane " << k << " accumulator " << j;
    }
  }
}

TEST(MultiTauTiles, EveryBuildGivesThePlainAccumulators) {
  // Tile and group edges, chunk and band edges, the tail levels, and long
  // saturated series and square waves that fill the narrow sums to their
  // flush.
  const Case cases[] = {{10, 3001, 150, 1}, {9, 1280, 64, 2},  {31, 9000, 7, 1}, {2, 17, 3, 2},
                        {8, 2048, 65, 1},   {10, 40000, 3, 1}, {1, 33000, 20, 1}};
  for (const mt::TilePath path : mt::tile_paths) {
    if (!mt::tile_path_runs(path)) {
      std::printf("[ skipped  ] %s: not on this processor\n", mt::tile_path_name(path));
      continue;
    }
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(mt::tile_path_name(path)) + ", " + std::to_string(c.channels) +
                   " channels, " + std::to_string(c.lanes) + " lanes");
      const CaseFrames f = frames_of(c);
      mt::Tiles tiles(c.channels, c.lanes, mt::tile_kernel(path));
      ASSERT_TRUE(tiles.ready());
      const size_t lags = 8 * (c.channels + 1);
      std::vector<double> g(c.lanes * lags, -1.0);
      const size_t tiles_count = (c.lanes + mt::tile_lanes - 1) / mt::tile_lanes;
      const auto flags = std::make_unique<bool[]>(tiles_count);
      for (size_t t = 0; t < tiles_count; ++t) flags[t] = true;
      tiles.correlate({f.bytes.data(), size_t{c.lanes} * c.value_bytes, c.value_bytes, c.lanes},
                      c.samples, flags.get(), g.data());
      expect_plain(c, f, g);
    }
  }
}

TEST(MultiTauTiles, PartsOfASeriesAddUpToThePlainAccumulators) {
  struct Split {
    Case c;
    uint32_t part;  // samples of each part but the last, a multiple of the alignment
  };
  // Parts shorter and longer than the history they read, the history
  // reaching back past the series' start, the tail levels, 16-bit values,
  // narrow and several tiles, a last part of a few samples.
  const Split splits[] = {{{10, 20000, 64, 1}, 1024}, {{10, 20000, 70, 1}, 8192},
                          {{12, 13000, 64, 2}, 2048}, {{9, 7000, 130, 1}, 3072},
                          {{4, 5123, 5, 2}, 1024},    {{1, 3000, 64, 1}, 1024},
                          {{11, 6146, 64, 1}, 3072}};
  for (const mt::TilePath path : mt::tile_paths) {
    if (!mt::tile_path_runs(path)) continue;
    for (const Split &split : splits) {
      const Case &c = split.c;
      SCOPED_TRACE(std::string(mt::tile_path_name(path)) + ", " + std::to_string(c.channels) +
                   " channels, " + std::to_string(c.lanes) + " lanes, parts of " +
                   std::to_string(split.part));
      ASSERT_EQ(split.part % mt::Tiles::part_alignment(c.channels), 0u);
      const CaseFrames f = frames_of(c);
      const size_t lags = 8 * (c.channels + 1);
      const size_t tiles_count = (c.lanes + mt::tile_lanes - 1) / mt::tile_lanes;
      const auto flags = std::make_unique<bool[]>(tiles_count);
      for (size_t t = 0; t < tiles_count; ++t) flags[t] = true;
      // One state for all parts, each part from the last part's leftovers.
      mt::Tiles tiles(c.channels, c.lanes, mt::tile_kernel(path));
      ASSERT_TRUE(tiles.ready());
      std::vector<double> g(c.lanes * lags, 0.0), part_g(c.lanes * lags);
      uint32_t parts = 0;
      for (uint64_t from = 0; from < c.samples; from += split.part, ++parts) {
        std::fill(part_g.begin(), part_g.end(), -1.0);
        ASSERT_TRUE(tiles.correlate_part(
            {f.bytes.data(), size_t{c.lanes} * c.value_bytes, c.value_bytes, c.lanes}, from,
            std::min<uint64_t>(c.samples, from + split.part), flags.get(), part_g.data()));
        for (size_t i = 0; i < g.size(); ++i) g[i] += part_g[i];
      }
      ASSERT_GT(parts, 1u);
      expect_plain(c, f, g);
    }
  }
}

#if FOVA_TILES_AVX2
// The segmented engine takes one tile at a time: every tile of a case
// through the build of `path`, whole or in parts of `part` samples (0:
// whole), into g, and each lane's sum of samples into sums.
void segments_of(mt::TilePath path, const Case &c, const CaseFrames &f, uint32_t part,
                 std::vector<double> &g, std::vector<uint64_t> &sums) {
  const size_t lags = 8 * (c.channels + 1);
  const size_t stride = size_t{c.lanes} * c.value_bytes;
  mt::Segments segments(c.channels, path);
  ASSERT_TRUE(segments.ready());
  std::vector<double> part_g(mt::tile_lanes * lags);
  std::vector<uint64_t> part_sums(mt::tile_lanes);
  for (uint32_t first = 0; first < c.lanes; first += mt::tile_lanes) {
    const uint32_t width = std::min(mt::tile_lanes, c.lanes - first);
    const mt::Interleaved series{f.bytes.data() + size_t{first} * c.value_bytes, stride,
                                 c.value_bytes, width};
    const uint64_t step = part == 0 ? c.samples : part;
    for (uint64_t from = 0; from < c.samples; from += step) {
      std::fill(part_g.begin(), part_g.end(), -1.0);
      std::fill(part_sums.begin(), part_sums.end(), ~uint64_t{0});
      segments.correlate_part(series, from, std::min<uint64_t>(c.samples, from + step),
                              part_g.data(), part_sums.data());
      for (size_t i = 0; i < width * lags; ++i) g[first * lags + i] += part_g[i];
      for (uint32_t k = 0; k < width; ++k) sums[first + k] += part_sums[k];
    }
  }
}

// The segmented builds this processor runs.
std::vector<mt::TilePath> segmented_paths() {
  std::vector<mt::TilePath> paths;
  for (const mt::TilePath path : mt::tile_paths) {
    if (mt::segments_for(path) && mt::tile_path_runs(path)) paths.push_back(path);
  }
  return paths;
}

// g and sums against each lane's plain accumulators and sum of samples.
void expect_plain_with_sums(const Case &c, const CaseFrames &f, const std::vector<double> &g,
                            const std::vector<uint64_t> &sums) {
  expect_plain(c, f, g);
  for (uint32_t k = 0; k < c.lanes; ++k) {
    uint64_t expected = 0;
    for (const uint16_t v : f.series[k]) expected += v;
    ASSERT_EQ(sums[k], expected) << "lane " << k;
  }
}

TEST(MultiTauSegments, GivesThePlainAccumulatorsWholeAndInParts) {
  const std::vector<mt::TilePath> paths = segmented_paths();
  if (paths.empty()) GTEST_SKIP() << "no segmented build runs here";
  const struct {
    Case c;
    uint32_t part;  // 0: whole
  } cases[] = {
      // Bands and levels cut anywhere by the end, narrow and several tiles,
      // 16-bit samples, the fewest channels, the first double levels, and
      // the deepest ones, whose blocks span bands.
      {{10, 3001, 150, 1}, 0},    {{10, 17, 3, 1}, 0},        {{1, 33000, 20, 1}, 0},
      {{2, 1031, 64, 2}, 0},      {{7, 4099, 64, 1}, 0},      {{8, 2048, 65, 1}, 0},
      {{9, 1280, 64, 2}, 0},      {{11, 9000, 40, 1}, 0},     {{31, 9000, 7, 1}, 0},
      {{10, 40000, 3, 1}, 0},     {{10, 20000, 64, 1}, 1024}, {{10, 20000, 70, 1}, 8192},
      {{12, 13000, 64, 2}, 2048}, {{9, 7000, 130, 1}, 3072},  {{4, 5123, 5, 2}, 1024},
      {{1, 3000, 64, 1}, 1024},   {{11, 6146, 64, 1}, 3072},
  };
  for (const mt::TilePath path : paths) {
    for (const auto &[c, part] : cases) {
      SCOPED_TRACE(std::string(mt::tile_path_name(path)) + ", " + std::to_string(c.channels) +
                   " channels, " + std::to_string(c.samples) + " samples, " +
                   std::to_string(c.lanes) + " lanes, " + std::to_string(c.value_bytes) +
                   " bytes, parts of " + std::to_string(part));
      if (part > 0) {
        ASSERT_EQ(part % mt::Tiles::part_alignment(c.channels), 0u);
      }
      const CaseFrames f = frames_of(c);
      std::vector<double> g(c.lanes * 8 * (c.channels + 1), 0.0);
      std::vector<uint64_t> sums(c.lanes, 0);
      segments_of(path, c, f, part, g, sums);
      expect_plain_with_sums(c, f, g, sums);
    }
  }
}

TEST(MultiTauSegments, SaturatedSeriesFillTheNarrowSumsExactly) {
  const std::vector<mt::TilePath> paths = segmented_paths();
  if (paths.empty()) GTEST_SKIP() << "no segmented build runs here";
  // Every sample 255, and 0/255 square waves: the largest products and the
  // most negative ones of the signed operand, band after band.
  const Case c{10, 70000, 64, 1};
  for (const uint32_t period : {0u, 1u, 2u, 3u, 64u}) {
    CaseFrames f{std::vector<uint8_t>(size_t{c.samples} * c.lanes),
                 std::vector<std::vector<uint16_t>>(c.lanes, std::vector<uint16_t>(c.samples))};
    for (uint32_t t = 0; t < c.samples; ++t) {
      for (uint32_t k = 0; k < c.lanes; ++k) {
        const uint16_t v = period == 0 || ((t + k) / period) % 2 == 0 ? 255 : 0;
        f.series[k][t] = v;
        f.bytes[size_t{t} * c.lanes + k] = static_cast<uint8_t>(v);
      }
    }
    for (const mt::TilePath path : paths) {
      SCOPED_TRACE(std::string(mt::tile_path_name(path)) + ", period " + std::to_string(period));
      std::vector<double> g(c.lanes * 8 * (c.channels + 1), 0.0);
      std::vector<uint64_t> sums(c.lanes, 0);
      segments_of(path, c, f, 0, g, sums);
      expect_plain_with_sums(c, f, g, sums);
    }
  }
}
#endif

using fova_test::ForcedPath;

TEST(MultiTauTiles, ForcingAPathTheProcessorLacksChangesNothing) {
  for (const mt::TilePath path : mt::tile_paths) {
    const ForcedPath forced(path);
    EXPECT_EQ(forced.forced(), mt::tile_path_runs(path)) << mt::tile_path_name(path);
  }
  EXPECT_TRUE(mt::tile_path_runs(mt::TilePath::sse2));
}

enum class Counts { poisson, uniform, above_255 };

struct Shape {
  const char *name;
  Counts counts;
  double mean;  // of the Poisson counts
  int channels;
  uint32_t frames, pixels, value_bytes;
};

// Pixel-major series of a shape: 8-bit counts capped at 255; above_255
// gives one pixel of the second tile counts up to 1,000 from the middle on,
// which moves that tile to the per-pixel engines mid-stream.
std::vector<std::vector<uint16_t>> series_of(const Shape &shape) {
  std::mt19937 random(shape.frames * 31 + shape.pixels);
  std::poisson_distribution<int> poisson(shape.mean);
  std::vector<std::vector<uint16_t>> series(shape.pixels, std::vector<uint16_t>(shape.frames));
  for (uint32_t t = 0; t < shape.frames; ++t) {
    for (uint32_t p = 0; p < shape.pixels; ++p) {
      int v = shape.counts == Counts::poisson ? poisson(random) : static_cast<int>(random() % 256);
      if (shape.counts == Counts::above_255 && p == 70 && t >= shape.frames / 2) {
        v = 256 + static_cast<int>(random() % 745);
      }
      series[p][t] = static_cast<uint16_t>(std::min(v, shape.value_bytes == 1 ? 255 : 65535));
    }
  }
  return series;
}

TEST(MultiTauTiles, EveryPathStreamsEveryShapeAsThePlainEngine) {
  // Sparse to dense counts, 16-bit counts the tiles cannot take, odd
  // lengths and tile widths, the fewest and the most channels.
  const Shape shapes[] = {
      {"Poisson 0.1", Counts::poisson, 0.1, 10, 4099, 70, 1},
      {"Poisson 2", Counts::poisson, 2.0, 10, 3001, 64, 1},
      {"Poisson 30", Counts::poisson, 30.0, 10, 2500, 130, 1},
      {"Poisson 2, 16-bit", Counts::poisson, 2.0, 9, 2049, 64, 2},
      {"uniform 0..255", Counts::uniform, 0.0, 31, 5003, 33, 1},
      {"uniform 0..255, 16-bit", Counts::uniform, 0.0, 1, 1031, 65, 2},
      {"16-bit above 255", Counts::above_255, 0.0, 10, 4501, 96, 2},
  };
  constexpr double lag_unit = 1e-5;
  for (const Shape &shape : shapes) {
    const std::vector<std::vector<uint16_t>> series = series_of(shape);
    const auto lags = static_cast<size_t>(8 * (shape.channels + 1));
    std::vector<double> expected(shape.pixels * lags), expected_tau(lags);
    for (uint32_t p = 0; p < shape.pixels; ++p) {
      std::vector<double> g = plain(series[p], shape.channels);
      uint64_t sum = 0;
      for (const uint16_t v : series[p]) sum += v;
      // The stream's mean: the sum times the reciprocal of the count.
      const double m = static_cast<double>(sum) * (1.0 / shape.frames);
      mt::normalize(g.data(), expected_tau.data(), shape.channels, shape.frames, m * m, lag_unit);
      std::copy(g.begin(), g.end(), expected.begin() + static_cast<ptrdiff_t>(p * lags));
    }
    std::vector<uint8_t> frames(size_t{shape.frames} * shape.pixels * shape.value_bytes);
    for (uint32_t t = 0; t < shape.frames; ++t) {
      for (uint32_t p = 0; p < shape.pixels; ++p) {
        uint8_t *at = frames.data() + (size_t{t} * shape.pixels + p) * shape.value_bytes;
        at[0] = static_cast<uint8_t>(series[p][t]);
        if (shape.value_bytes == 2) at[1] = static_cast<uint8_t>(series[p][t] >> 8);
      }
    }
    for (const mt::TilePath path : mt::tile_paths) {
      const ForcedPath forced(path);
      if (!forced.forced()) continue;
      SCOPED_TRACE(std::string(mt::tile_path_name(path)) + ", " + shape.name);
      mt::Stream stream(shape.channels, shape.pixels);
      ASSERT_TRUE(stream.ready());
      // Chunks that cut frames and bands anywhere.
      const size_t chunk = size_t{777} * shape.pixels * shape.value_bytes + 3;
      for (size_t at = 0; at < frames.size(); at += chunk) {
        ASSERT_TRUE(stream.feed(frames.data() + at, std::min(chunk, frames.size() - at),
                                shape.value_bytes));
      }
      std::vector<double> curves(shape.pixels * lags, -1.0), tau(lags, -1.0);
      stream.curves(lag_unit, tau.data(), curves.data());
      for (size_t j = 0; j < lags; ++j) {
        ASSERT_EQ(std::bit_cast<uint64_t>(tau[j]), std::bit_cast<uint64_t>(expected_tau[j]));
      }
      for (size_t i = 0; i < curves.size(); ++i) {
        ASSERT_EQ(std::bit_cast<uint64_t>(curves[i]), std::bit_cast<uint64_t>(expected[i]))
            << "pixel " << i / lags << " lag " << i % lags;
      }
    }
  }
}

}  // namespace
