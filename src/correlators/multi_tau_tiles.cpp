// The tiled multi-tau engine: its scratch, and the choice of the build of
// the kernel for the processor at hand.
#include "correlators/multi_tau_tiles.h"

#include <algorithm>

#include "correlators/int_lanes.h"
#include "correlators/multi_tau_tiles_kernel.h"

namespace fova::multi_tau {
namespace {

using Sse2Engine = TileEngine<lanes::Sse2>;
static_assert(Sse2Engine::tile_lanes == tile_lanes &&
              Sse2Engine::sample_limit == tile_sample_limit);

}  // namespace

TileKernel sse2_tile_kernel() { return Sse2Engine::kernel(); }

TileKernel best_tile_kernel() {
#if FOVA_TILES_AVX2
  if (__builtin_cpu_supports("avx2")) return avx2_tile_kernel();
#endif
  return sse2_tile_kernel();
}

Tiles::Tiles(int32_t n_channels, uint32_t samples, uint32_t lanes, TileKernel kernel)
    : kernel_(kernel) {
  const uint32_t tiles = (lanes + tile_lanes - 1) / tile_lanes;
  const size_t groups = size_t{tiles} * (tile_lanes / kernel_.group_lanes);
  const auto lags = static_cast<size_t>(8 * (n_channels + 1));
  constexpr int tail_level = Sse2Engine::tail_level;
  const size_t tail_blocks = std::max<size_t>(1, samples >> tail_level);
  // The groups hold vectors: aligned to their size, which calloc does not
  // promise beyond 16 bytes.
  constexpr size_t alignment = 64;
  groups_ = zeroed<uint8_t[]>(groups * kernel_.group_bytes + alignment);
  sums_ = zeroed<double[]>(groups * lags * kernel_.group_lanes);
  band_ = zeroed<uint8_t[]>(size_t{tiles} * (Sse2Engine::band_frames + 1) * Sse2Engine::row_bytes);
  ready_ = groups_ && sums_ && band_;
  if (n_channels > tail_level) {
    tail_ = zeroed<double[]>(size_t{tiles} * tail_blocks * tile_lanes);
    tail_sums_ = zeroed<double[]>(size_t{8} * tile_lanes);
    ready_ = ready_ && tail_ && tail_sums_;
  }
  void *aligned = nullptr;
  if (groups_) {
    const auto at = reinterpret_cast<uintptr_t>(groups_.get());
    aligned = groups_.get() + (alignment - at % alignment) % alignment;
  }
  state_ = {n_channels,      samples, lanes,       tiles,       static_cast<int32_t>(lags),
            tail_blocks,     aligned, sums_.get(), band_.get(), tail_.get(),
            tail_sums_.get()};
}

void Tiles::correlate(const Interleaved &series, const bool *use_tile, double *g) {
  kernel_.correlate(state_, series, use_tile, g);
}

}  // namespace fova::multi_tau
