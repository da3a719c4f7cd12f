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

// The band's copy asks for the lines `fetch_frames` frames ahead when it
// reads at most fetch_ahead_bytes of each frame, and fewer than there are.
constexpr size_t fetch_ahead_bytes = 256;
constexpr uint64_t fetch_frames = 64;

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

TilePath best_tile_path() {
  const int32_t forced = forced_path.load(std::memory_order_relaxed);
  if (forced >= 0) return static_cast<TilePath>(forced);
  // The paths are in order of width; the widest that runs wins.
  TilePath best = TilePath::sse2;
  for (const TilePath path : tile_paths) {
    if (tile_path_runs(path)) best = path;
  }
  return best;
}

TileKernel best_tile_kernel() { return tile_kernel(best_tile_path()); }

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
  run_frames(series, 0, samples, use_tile, g);
}

uint64_t Tiles::part_alignment(int32_t n_channels) {
  const uint64_t longest_block = uint64_t{1} << (n_channels - 1);
  return std::max<uint64_t>(band_frames, longest_block);
}

uint64_t Tiles::part_history(int32_t n_channels) {
  return uint64_t{tail_history} << (n_channels - 1);
}

bool Tiles::correlate_part(const Interleaved &series, uint64_t first, uint64_t end,
                           const bool *use_tile, double *g) {
  const size_t tile_blocks = static_cast<size_t>(state_.channels) * tail_history * tile_lanes;
  if (first > 0 && !(seed_ && seed_sums_ && seed_run_)) {
    seed_ = zeroed<double[]>(size_t{state_.tiles} * tile_blocks);
    seed_sums_ = zeroed<uint64_t[]>(state_.lanes);
    seed_run_ = zeroed<uint32_t[]>(state_.lanes);
    if (!(seed_ && seed_sums_ && seed_run_)) return false;
  }
  kernel_.reset(state_);
  if (first > 0) {
    seed_blocks(series, first);
    for (uint32_t tile = 0; tile < state_.tiles; ++tile) {
      if (use_tile[tile]) kernel_.seed_tile(state_, tile, first, seed_.get() + tile * tile_blocks);
    }
  }
  run_frames(series, first, end, use_tile, g);
  return true;
}

namespace {

using U8x16 = uint8_t __attribute__((vector_size(16)));
using U16x16 = uint16_t __attribute__((vector_size(32)));
using U32x16 = uint32_t __attribute__((vector_size(64)));

// run[k] += sample of lane k in the frame at x, every lane of the series;
// sixteen lanes at a time as vectors of whatever width the build has.
void add_frame(const uint8_t *x, uint32_t lanes, uint32_t value_bytes, uint32_t *run) {
  uint32_t k = 0;
  for (; k + 16 <= lanes; k += 16) {
    U32x16 sum;
    std::memcpy(&sum, run + k, sizeof sum);
    if (value_bytes == 2) {
      U16x16 v;
      std::memcpy(&v, x + 2 * k, sizeof v);
      sum += __builtin_convertvector(v, U32x16);
    } else {
      U8x16 v;
      std::memcpy(&v, x + k, sizeof v);
      sum += __builtin_convertvector(v, U32x16);
    }
    std::memcpy(run + k, &sum, sizeof sum);
  }
  for (; k < lanes; ++k) run[k] += value_bytes == 2 ? x[2 * k] | uint32_t{x[2 * k + 1]} << 8 : x[k];
}

// sums[k] += the samples [from, to) of lane k, every lane of the series,
// frame after frame: runs of frames whose sums of samples up to
// tile_sample_limit fit 32 bits, added up in 64. The lines of a few lanes
// of wide frames are asked for ahead, as the band's copy does.
void add_samples(const Interleaved &series, uint64_t from, uint64_t to, uint32_t *run,
                 uint64_t *sums) {
  constexpr uint64_t run_frames = uint64_t{1} << 24;
  static_assert(run_frames * tile_sample_limit <= UINT32_MAX);
  const size_t bytes = size_t{series.lanes} * series.value_bytes;
  const bool fetch = bytes <= fetch_ahead_bytes && bytes < series.stride;
  for (uint64_t r0 = from; r0 < to; r0 += run_frames) {
    const uint64_t r1 = std::min(to, r0 + run_frames);
    std::fill(run, run + series.lanes, uint32_t{0});
    for (uint64_t t = r0; t < r1; ++t) {
      const uint8_t *frame = series.first + t * series.stride;
      if (fetch && t + fetch_frames < r1) {
        const uint8_t *later = frame + fetch_frames * series.stride;
        for (size_t line = 0; line < bytes; line += 64) __builtin_prefetch(later + line);
      }
      add_frame(frame, series.lanes, series.value_bytes, run);
    }
    for (uint32_t k = 0; k < series.lanes; ++k) sums[k] += run[k];
  }
}

}  // namespace

// Each channel's last 16 blocks before `first`, for every tile: the newer
// eight of a channel are pairs of the blocks below, the older eight summed
// afresh from whole frames in order, so the samples of the longest lag are
// read about once, as fast as the memory gives them.
void Tiles::seed_blocks(const Interleaved &series, uint64_t first) {
  const size_t tile_blocks = static_cast<size_t>(state_.channels) * tail_history * tile_lanes;
  auto at = [&](uint32_t tile, int32_t channel, uint32_t back) {
    return seed_.get() + tile * tile_blocks +
           (size_t{static_cast<uint32_t>(channel)} * tail_history + back) * tile_lanes;
  };
  uint64_t *const sums = seed_sums_.get();
  for (int32_t c = 0; c < state_.channels; ++c) {
    const uint64_t length = uint64_t{1} << c;
    for (uint32_t back = 0; back < tail_history; ++back) {
      if (c > 0 && back < tail_history / 2) {
        for (uint32_t tile = 0; tile < state_.tiles; ++tile) {
          const double *below = at(tile, c - 1, 2 * back);
          double *out = at(tile, c, back);
          for (uint32_t k = 0; k < tile_lanes; ++k) out[k] = below[k] + below[tile_lanes + k];
        }
        continue;
      }
      std::fill(sums, sums + series.lanes, uint64_t{0});
      if (back * length < first) {
        const uint64_t to = first - back * length;
        add_samples(series, to > length ? to - length : 0, to, seed_run_.get(), sums);
      }
      for (uint32_t k = 0; k < series.lanes; ++k) {
        at(k / tile_lanes, c, back)[k % tile_lanes] = static_cast<double>(sums[k]);
      }
    }
  }
}

void Tiles::run_frames(const Interleaved &series, uint64_t from, uint64_t samples,
                       const bool *use_tile, double *g) {
  // The band is laid out frame after frame, each read in order; then every
  // tile runs through it. A tile or two of wide frames are a line or two in
  // every frame, which the processor does not fetch ahead across pages: the
  // lines some frames ahead are asked for as each frame is copied.
  size_t used_bytes = 0;
  for (uint32_t tile = 0; tile < state_.tiles; ++tile) {
    if (use_tile[tile]) used_bytes += size_t{tile_lanes} * series.value_bytes;
  }
  const bool fetch = used_bytes <= fetch_ahead_bytes && used_bytes < series.stride;
  const size_t tile_bytes = size_t{tile_lanes} * series.value_bytes;
  for (uint64_t first = from; first < samples; first += band_frames) {
    const uint64_t end = std::min<uint64_t>(samples, first + band_frames);
    for (uint32_t i = 0; i < band_frames; ++i) {
      const uint8_t *frame = series.first + (first + i) * series.stride;
      for (uint32_t tile = 0; tile < state_.tiles; ++tile) {
        if (!use_tile[tile]) continue;
        const size_t bytes =
            size_t{std::min(tile_lanes, series.lanes - tile * tile_lanes)} * series.value_bytes;
        uint8_t *row = band_row(tile, i);
        if (fetch && first + i + fetch_frames < samples) {
          const uint8_t *later = frame + fetch_frames * series.stride + tile * tile_bytes;
          for (size_t line = 0; line < bytes; line += 64) __builtin_prefetch(later + line);
        }
        if (first + i < end) {
          copy_band_row(row, frame + size_t{tile} * tile_bytes, bytes);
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
