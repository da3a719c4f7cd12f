// The tiled multi-tau engine: its state, the choice of the build of the
// kernel for the processor at hand, and a whole series band after band.
#include "correlators/multi_tau_tiles.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if FOVA_TILES_AVX2
#include <cpuid.h>
#endif

#include "correlators/int_lanes.h"
#include "correlators/multi_tau_tiles_kernel.h"

namespace fova::multi_tau {
namespace {

using Sse2Engine = TileEngine<lanes::Sse2>;
static_assert(Sse2Engine::sample_limit == tile_sample_limit);

// The groups hold vectors: aligned to their size, which calloc does not
// promise beyond 16 bytes.
constexpr size_t group_alignment = 64;

uint8_t *aligned(uint8_t *at) {
  const auto address = reinterpret_cast<uintptr_t>(at);
  return at + (group_alignment - address % group_alignment) % group_alignment;
}

// The path best_tile_kernel() gives when forced, else -1.
std::atomic<int32_t> forced_path{-1};

#if FOVA_TILES_AVX2
// CPUID leaf 7: ECX bit 11 of subleaf 0 is AVX-512 VNNI, EAX bit 4 of
// subleaf 1 AVX-VNNI; the vector state the system saves is checked by the
// compiler's own test of AVX2 and AVX-512F, which goes first.
bool cpuid_leaf7_bit(unsigned subleaf, bool in_eax, unsigned bit) {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_count(7, subleaf, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (((in_eax ? eax : ecx) >> bit) & 1u) != 0;
}
#endif

}  // namespace

TileKernel sse2_tile_kernel() { return Sse2Engine::kernel(); }

const char *tile_path_name(TilePath path) {
  switch (path) {
    case TilePath::sse2:
      return "SSE2";
    case TilePath::avx2:
      return "AVX2";
    case TilePath::avx_vnni:
      return "AVX-VNNI";
    case TilePath::avx512_vnni:
      return "AVX-512 VNNI";
  }
  return "?";
}

bool tile_path_runs(TilePath path) {
  if (path == TilePath::sse2) return true;
#if FOVA_TILES_AVX2
  const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  switch (path) {
    case TilePath::avx2:
      return avx2;
    case TilePath::avx_vnni:
      return avx2 && cpuid_leaf7_bit(1, true, 4);
    case TilePath::avx512_vnni:
      return avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             cpuid_leaf7_bit(0, false, 11);
    default:
      break;
  }
#endif
  return false;
}

TileKernel tile_kernel(TilePath path) {
#if FOVA_TILES_AVX2
  switch (path) {
    case TilePath::avx2:
      return avx2_tile_kernel();
    case TilePath::avx_vnni:
      return avx_vnni_tile_kernel();
    case TilePath::avx512_vnni:
      return avx512_vnni_tile_kernel();
    default:
      break;
  }
#endif
  (void)path;
  return sse2_tile_kernel();
}

TileKernel best_tile_kernel() {
  const int32_t forced = forced_path.load(std::memory_order_relaxed);
  if (forced >= 0) return tile_kernel(static_cast<TilePath>(forced));
  // The paths are in order of width; the widest that runs wins.
  TilePath best = TilePath::sse2;
  for (const TilePath path : tile_paths) {
    if (tile_path_runs(path)) best = path;
  }
  return tile_kernel(best);
}

bool force_tile_path(TilePath path) {
  if (!tile_path_runs(path)) return false;
  forced_path.store(static_cast<int32_t>(path), std::memory_order_relaxed);
  return true;
}

void release_tile_path() { forced_path.store(-1, std::memory_order_relaxed); }

Tiles::Tiles(int32_t n_channels, uint32_t lanes, TileKernel kernel) : kernel_(kernel) {
  const uint32_t tiles = (lanes + tile_lanes - 1) / tile_lanes;
  group_count_ = size_t{tiles} * (tile_lanes / kernel_.group_lanes);
  const auto lags = static_cast<size_t>(8 * (n_channels + 1));
  tail_count_ = size_t{tiles} * static_cast<size_t>(std::max(0, n_channels - tail_level));
  groups_ = zeroed<uint8_t[]>(group_count_ * kernel_.group_bytes + group_alignment);
  sums_ = zeroed<double[]>(group_count_ * lags * kernel_.group_lanes);
  band_ = zeroed<uint8_t[]>(size_t{tiles} * band_frames * band_row_bytes);
  only_ = zeroed<bool[]>(tiles);
  ready_ = groups_ && sums_ && band_ && only_;
  if (tail_count_ > 0) {
    tail_ = zeroed<double[]>(tail_count_ * tail_history * tile_lanes);
    tail_sums_ = zeroed<double[]>(tail_count_ * 8 * tile_lanes);
    ready_ = ready_ && tail_ && tail_sums_;
  }
  state_ = {n_channels,
            lanes,
            tiles,
            static_cast<int32_t>(lags),
            groups_ ? aligned(groups_.get()) : nullptr,
            sums_.get(),
            band_.get(),
            tail_.get(),
            tail_sums_.get()};
}

void Tiles::correlate(const Interleaved &series, uint64_t samples, const bool *use_tile,
                      double *g) {
  kernel_.reset(state_);
  // The band is laid out frame after frame, each read whole and in order,
  // which the processor fetches ahead by itself; then every tile runs
  // through it.
  for (uint64_t first = 0; first < samples; first += band_frames) {
    const uint64_t end = std::min<uint64_t>(samples, first + band_frames);
    for (uint32_t i = 0; i < band_frames; ++i) {
      const uint8_t *frame = series.first + (first + i) * series.stride;
      for (uint32_t tile = 0; tile < state_.tiles; ++tile) {
        if (!use_tile[tile]) continue;
        const size_t bytes =
            size_t{std::min(tile_lanes, series.lanes - tile * tile_lanes)} * series.value_bytes;
        uint8_t *row = band_row(tile, i);
        if (first + i < end) {
          copy_band_row(row, frame + size_t{tile} * tile_lanes * series.value_bytes, bytes);
        } else {
          std::memset(row, 0, bytes);
        }
      }
    }
    kernel_.run_band(state_, series.value_bytes, use_tile, first, end);
  }
  kernel_.finish(state_, use_tile, g);
}

void Tiles::copy_from(const Tiles &other) {
  std::memcpy(state_.groups, other.state_.groups, group_count_ * kernel_.group_bytes);
  std::memcpy(
      sums_.get(), other.sums_.get(),
      group_count_ * static_cast<size_t>(state_.lags) * kernel_.group_lanes * sizeof(double));
  std::memcpy(band_.get(), other.band_.get(), size_t{state_.tiles} * band_frames * band_row_bytes);
  if (tail_count_ > 0) {
    std::memcpy(tail_.get(), other.tail_.get(),
                tail_count_ * tail_history * tile_lanes * sizeof(double));
    std::memcpy(tail_sums_.get(), other.tail_sums_.get(),
                tail_count_ * 8 * tile_lanes * sizeof(double));
  }
}

}  // namespace fova::multi_tau
