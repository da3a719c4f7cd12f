// Each build of the tiled multi-tau kernel against MultiTauCorr fed one
// series at a time, bit for bit: the builds a processor does not pick are
// reached only here.
#include "correlators/multi_tau_tiles.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FOVA_SDK.h"

namespace {

namespace mt = fova::multi_tau;

struct Build {
  const char *name;
  mt::TileKernel (*kernel)();
  bool available;
};

std::vector<Build> builds() {
  std::vector<Build> all = {{"SSE2", mt::sse2_tile_kernel, true}};
#if FOVA_TILES_AVX2
  all.push_back({"AVX2", mt::avx2_tile_kernel, __builtin_cpu_supports("avx2") != 0});
#endif
  return all;
}

// Raw accumulators of one series through a fresh engine.
std::vector<double> plain(const std::vector<uint16_t> &series, int channels) {
  CorrChannels *engine = ConstrCorrChannels(channels);
  for (const uint16_t v : series) MultiTauCorr(v, engine);
  std::vector<double> g(engine->G, engine->G + 8 * (channels + 1));
  DestrCorrChannels(engine);
  return g;
}

TEST(MultiTauTiles, EveryBuildGivesThePlainAccumulators) {
  struct Case {
    int channels;
    uint32_t samples, lanes, value_bytes;
  };
  // Tile and group edges, chunk and band edges, the tail levels, and long
  // saturated series that fill the narrow sums to their flush.
  const Case cases[] = {{10, 3001, 150, 1}, {9, 1280, 64, 2}, {31, 9000, 7, 1},
                        {2, 17, 3, 2},      {8, 2048, 65, 1}, {10, 40000, 3, 1}};
  for (const Build &build : builds()) {
    if (!build.available) {
      std::printf("[ skipped  ] %s: not on this processor\n", build.name);
      continue;
    }
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(build.name) + ", " + std::to_string(c.channels) + " channels, " +
                   std::to_string(c.lanes) + " lanes");
      std::mt19937 random(c.samples);
      std::vector<uint8_t> frames(size_t{c.samples} * c.lanes * c.value_bytes);
      std::vector<std::vector<uint16_t>> series(c.lanes, std::vector<uint16_t>(c.samples));
      for (uint32_t t = 0; t < c.samples; ++t) {
        for (uint32_t k = 0; k < c.lanes; ++k) {
          // Sparse, dense and saturated lanes.
          const uint32_t r = random();
          const uint16_t v = k % 3 == 0 ? (r % 16 == 0) : (k % 3 == 1 ? r % 256 : 255);
          series[k][t] = v;
          uint8_t *at = frames.data() + (size_t{t} * c.lanes + k) * c.value_bytes;
          at[0] = static_cast<uint8_t>(v);
          if (c.value_bytes == 2) at[1] = 0;
        }
      }
      mt::Tiles tiles(c.channels, c.lanes, build.kernel());
      ASSERT_TRUE(tiles.ready());
      const size_t lags = 8 * (c.channels + 1);
      std::vector<double> g(c.lanes * lags, -1.0);
      const size_t tiles_count = (c.lanes + mt::tile_lanes - 1) / mt::tile_lanes;
      const auto flags = std::make_unique<bool[]>(tiles_count);
      for (size_t t = 0; t < tiles_count; ++t) flags[t] = true;
      tiles.correlate({frames.data(), size_t{c.lanes} * c.value_bytes, c.value_bytes, c.lanes},
                      c.samples, flags.get(), g.data());
      for (uint32_t k = 0; k < c.lanes; ++k) {
        const std::vector<double> expected = plain(series[k], c.channels);
        for (size_t j = 0; j < lags; ++j) {
          ASSERT_EQ(std::bit_cast<uint64_t>(g[k * lags + j]), std::bit_cast<uint64_t>(expected[j]))
              << "lane " << k << " accumulator " << j;
        }
      }
    }
  }
}

}  // namespace
