/*
 * Computes exact 64-bit sums per pixel, and optionally sums of squares, over the frames of a snap.
 * sum_frames clears the caller's arrays and then picks a loop: a scalar one for 16-bit values, and
 * for 8-bit ones a wider vector build or the generic sum_8bit, which collects short runs in narrow
 * lanes before widening. sum_frames_threaded splits the frames into chunks, has workers sum them
 * into separate totals through add_frames and merges those at the end; mean_image calls it window
 * by window. The path override is process-wide state that later calls read.
 */
#include "analysis/frame_sums.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#if FOVA_SUMS_AVX512
#include <cpuid.h>
#endif

#include "analysis/frame_sums_paths.h"
#include "memory.h"
#include "threads/workers.h"

namespace fova {
namespace {

using U8x16 = uint8_t __attribute__((vector_size(16)));
using U16x8 = uint16_t __attribute__((vector_size(16)));
using U32x4 = uint32_t __attribute__((vector_size(16)));

// The widenings interleave the values with zeros; read as wider lanes that
// is the zero extension on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

// Pairs bytes 0 to 7 with zero bytes from z (indices 16 and up), low byte first, so 200 becomes
// the bytes 200, 0 and reads as the 16-bit value 200.
inline U16x8 widen_low(U8x16 v) {
  const U8x16 z{};
  return reinterpret_cast<U16x8>(
      __builtin_shufflevector(v, z, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
}
inline U16x8 widen_high(U8x16 v) {
  const U8x16 z{};
  return reinterpret_cast<U16x8>(
      __builtin_shufflevector(v, z, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
}
inline U32x4 widen_low(U16x8 v) {
  const U16x8 z{};
  return reinterpret_cast<U32x4>(__builtin_shufflevector(v, z, 0, 8, 1, 9, 2, 10, 3, 11));
}
inline U32x4 widen_high(U16x8 v) {
  const U16x8 z{};
  return reinterpret_cast<U32x4>(__builtin_shufflevector(v, z, 4, 12, 5, 13, 6, 14, 7, 15));
}

// 8-bit values: a run of 257 frames sums within 16 bits and its squares
// within 32, so the inner loop adds narrow lanes and the wide totals are
// touched once per run.
constexpr uint32_t run_frames = 257;

// add_row accesses both arrays as 16-byte vectors, which need aligned addresses; sum takes 2048
// bytes, so squares starts aligned as well. 257 * 255 = 65,535 just fills a sum lane, and one more
// frame could wrap it.
struct alignas(16) RunSums {
  uint16_t sum[sum_window];
  uint32_t squares[sum_window];
};

template <bool Squares>
void add_row(const uint8_t *row, uint32_t width, RunSums &run) {
  uint32_t k = 0;
  for (; k + 16 <= width; k += 16) {
    U8x16 v;
    std::memcpy(&v, row + k, sizeof v);
    const U16x8 lo = widen_low(v), hi = widen_high(v);
    auto *sum = reinterpret_cast<U16x8 *>(run.sum + k);
    sum[0] += lo;
    sum[1] += hi;
    if constexpr (Squares) {
      const U16x8 lo2 = lo * lo, hi2 = hi * hi;  // 255 * 255 fits 16 bits
      auto *sq = reinterpret_cast<U32x4 *>(run.squares + k);
      sq[0] += widen_low(lo2);
      sq[1] += widen_high(lo2);
      sq[2] += widen_low(hi2);
      sq[3] += widen_high(hi2);
    }
  }
  // Pixels left after the last full 16: a width of 20 leaves 16 to 19.
  for (; k < width; ++k) {
    run.sum[k] = static_cast<uint16_t>(run.sum[k] + row[k]);
    if constexpr (Squares) run.squares[k] += uint32_t{row[k]} * row[k];
  }
}

template <bool Squares>
void sum_8bit(const SnapFrames &snap, uint32_t first, uint32_t width, uint64_t *sum,
              uint64_t *squares) {
  RunSums run;
  for (uint32_t f0 = 0; f0 < snap.frames; f0 += run_frames) {
    const uint32_t end = f0 + std::min(run_frames, snap.frames - f0);
    // Each run starts from zero because the previous one is already in the totals; 600 frames make
    // runs of 257, 257 and 86.
    std::memset(&run, 0, sizeof run);
    for (uint32_t f = f0; f < end; ++f) add_row<Squares>(snap.at(f, first), width, run);
    for (uint32_t k = 0; k < width; ++k) {
      sum[k] += run.sum[k];
      if constexpr (Squares) squares[k] += run.squares[k];
    }
  }
}

void sum_16bit(const SnapFrames &snap, uint32_t first, uint32_t width, uint64_t *sum,
               uint64_t *squares) {
  for (uint32_t f = 0; f < snap.frames; ++f) {
    const uint8_t *row = snap.at(f, first);
    for (uint32_t k = 0; k < width; ++k) {
      // Held in 64 bits so that v * v, up to 4,294,836,225, does not overflow the int that a
      // uint16_t would promote to.
      const uint64_t v = layout::read_le16(row + 2 * k);
      sum[k] += v;
      if (squares != nullptr) squares[k] += v * v;
    }
  }
}

// -1 means no override; otherwise this is the SumPath value to use. Relaxed order is enough, since
// no other data is published through it.
std::atomic<int32_t> forced_path{-1};

#if FOVA_SUMS_AVX512
bool has_avx512_vnni() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  // Bit 11 of ECX from CPUID leaf 7, subleaf 0, reports AVX-512 VNNI.
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         ((ecx >> 11) & 1u) != 0;
}
#endif

SumPath chosen_path() {
  const int32_t forced = forced_path.load(std::memory_order_relaxed);
  if (forced >= 0) return static_cast<SumPath>(forced);
  // The paths are in order of width; the widest that runs wins.
  SumPath best = SumPath::generic;
  for (const SumPath path : sum_paths) {
    if (sum_path_runs(path)) best = path;
  }
  return best;
}

}  // namespace

bool sum_path_runs(SumPath path) {
  if (path == SumPath::generic) return true;
#if FOVA_SUMS_AVX512
  if (path == SumPath::avx2) return __builtin_cpu_supports("avx2") != 0;
  if (path == SumPath::avx512_vnni) {
    static const bool runs = has_avx512_vnni();
    return runs;
  }
#endif
  return false;
}

bool force_sum_path(SumPath path) {
  // chosen_path returns a forced path without testing it again, so one that cannot run has to be
  // refused here.
  if (!sum_path_runs(path)) return false;
  forced_path.store(static_cast<int32_t>(path), std::memory_order_relaxed);
  return true;
}

void release_sum_path() { forced_path.store(-1, std::memory_order_relaxed); }

void sum_frames(const SnapFrames &snap, uint32_t first, uint32_t width, uint64_t *sum,
                uint64_t *squares) {
  // The loops below only add, so the totals are cleared first, which also leaves zeros for a snap
  // without frames.
  std::fill(sum, sum + width, uint64_t{0});
  if (squares != nullptr) std::fill(squares, squares + width, uint64_t{0});
  if (snap.value_bytes == 2) {
    sum_16bit(snap, first, width, sum, squares);
#if FOVA_SUMS_AVX512
  } else if (const SumPath path = chosen_path(); path != SumPath::generic) {
    if (path == SumPath::avx2) {
      add_8bit_avx2(snap, first, width, sum, squares);
    } else {
      add_8bit_avx512_vnni(snap, first, width, sum, squares);
    }
#endif
  } else if (squares != nullptr) {
    sum_8bit<true>(snap, first, width, sum, squares);
  } else {
    sum_8bit<false>(snap, first, width, sum, nullptr);
  }
}

namespace {

// Frames a worker sums at a time: enough to keep the start-up of a thread
// small beside the work.
constexpr uint32_t chunk_frames = 4096;

// Adds the sums of frames [from, from + count) to sum and squares (unless
// null).
void add_frames(const SnapFrames &snap, uint32_t from, uint32_t count, uint32_t first,
                uint32_t width, uint64_t *sum, uint64_t *squares) {
  const SnapFrames part{snap.at(from, 0), snap.value_bytes, snap.pixels, count};
  // sum_frames overwrites its output, so the part is summed into local arrays and then added to
  // the running totals.
  uint64_t part_sum[sum_window];
  uint64_t part_squares[sum_window];
  sum_frames(part, first, width, part_sum, squares != nullptr ? part_squares : nullptr);
  for (uint32_t k = 0; k < width; ++k) sum[k] += part_sum[k];
  if (squares == nullptr) return;
  for (uint32_t k = 0; k < width; ++k) squares[k] += part_squares[k];
}

}  // namespace

void mean_image(const SnapFrames &snap, double scale, double *image) {
  uint64_t sum[sum_window];
  for (uint32_t first = 0; first < snap.pixels; first += sum_window) {
    // 2500 pixels take windows of 1024, 1024 and 452, so sum never needs more than sum_window
    // entries.
    const uint32_t width = std::min(sum_window, snap.pixels - first);
    sum_frames_threaded(snap, first, width, sum, nullptr);
    for (uint32_t k = 0; k < width; ++k) image[first + k] = static_cast<double>(sum[k]) * scale;
  }
}

void sum_frames_threaded(const SnapFrames &snap, uint32_t first, uint32_t width, uint64_t *sum,
                         uint64_t *squares) {
  const size_t pixels = width;
  // Rounds up: 10,000 frames give 3 chunks, the last holding 1808.
  const uint32_t chunks = (snap.frames + chunk_frames - 1) / chunk_frames;
  uint32_t threads = threads::threads_for(chunks);
  // Each thread adds into its own totals; without memory for them one
  // thread adds into the caller's.
  const size_t totals = squares != nullptr ? 2 * pixels : pixels;
  CBuffer<uint64_t[]> own;
  if (threads > 1) own = zeroed<uint64_t[]>(totals * threads);
  if (!own) {
    sum_frames(snap, first, width, sum, squares);
    return;
  }
  threads::Jobs jobs(chunks);
  std::atomic<uint32_t> slots{0};
  threads::run(threads, [&] {
    // The counter gives each worker a block of its own, sums first and squares after them, so the
    // adds need no locking. At most `threads` workers may run this body, or the offset would pass
    // the end of own.
    uint64_t *const s = own.get() + totals * slots.fetch_add(1, std::memory_order_relaxed);
    uint64_t *const q = squares != nullptr ? s + pixels : nullptr;
    for (uint32_t chunk; jobs.take(chunk);) {
      const uint32_t from = chunk * chunk_frames;
      add_frames(snap, from, std::min(chunk_frames, snap.frames - from), first, width, s, q);
    }
  });
  // The workers leave the caller's arrays alone, so these are cleared here and then take the
  // blocks one after another.
  std::fill(sum, sum + pixels, uint64_t{0});
  if (squares != nullptr) std::fill(squares, squares + pixels, uint64_t{0});
  for (uint32_t t = 0; t < threads; ++t) {
    const uint64_t *s = own.get() + totals * t;
    for (size_t p = 0; p < pixels; ++p) sum[p] += s[p];
    if (squares == nullptr) continue;
    for (size_t p = 0; p < pixels; ++p) squares[p] += s[pixels + p];
  }
}

}  // namespace fova
