// Twiddle tables, built on first use and kept until the process exits. The
// caches hold nothing but constants derived from the length.
#include "correlators/fft_tables.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "correlators/fft_bits.h"
#include "memory.h"

namespace fova::fft {
namespace {

constexpr int cached_lengths = 31;

class TableCache {
 public:
  constexpr TableCache() = default;
  TableCache(const TableCache &) = delete;
  TableCache &operator=(const TableCache &) = delete;
  ~TableCache() {
    for (auto &slot : slots_) std::free(slot.load(std::memory_order_relaxed));
  }

  // The table for 2^log2 built by fill(table) into `count` doubles; null when
  // the memory for it cannot be had.
  template <typename Fill>
  const double *get(int log2, size_t count, Fill fill) {
    if (log2 < 0 || log2 >= cached_lengths) return nullptr;
    std::atomic<double *> &slot = slots_[static_cast<size_t>(log2)];
    if (double *table = slot.load(std::memory_order_acquire)) return table;
    CBuffer<double> built = zeroed<double>(count);
    if (!built) return nullptr;
    fill(built.get());
    double *expected = nullptr;
    if (slot.compare_exchange_strong(expected, built.get(), std::memory_order_acq_rel)) {
      return built.release();
    }
    return expected;  // another caller's copy is in place; ours goes
  }

 private:
  std::array<std::atomic<double *>, cached_lengths> slots_{};
};

TableCache radix4_cache;
TableCache quarter_cache;
TableCache spectrum_cache;

// exp(2 pi i j / length) as (cos, sin).
struct Root {
  double re;
  double im;
};
Root root(size_t j, size_t length) {
  const double angle =
      2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(length);
  return {std::cos(angle), std::sin(angle)};
}

}  // namespace

const double *radix4_roots(int log2_span) {
  if (log2_span < 3) return nullptr;
  const size_t span = size_t{1} << log2_span;
  return radix4_cache.get(log2_span, span / 8 * 12, [span](double *t) {
    for (size_t k = 0; k < span / 4; k += 2, t += 12) {
      for (size_t lane = 0; lane < 2; ++lane) {
        for (size_t p = 1; p <= 3; ++p) {
          const Root w = root(p * (k + lane), span);
          t[4 * (p - 1) + lane] = w.re;
          t[4 * (p - 1) + 2 + lane] = w.im;
        }
      }
    }
  });
}

const double *quarter_roots(int log2_length) {
  if (log2_length < 2) return nullptr;
  const size_t length = size_t{1} << log2_length;
  return quarter_cache.get(log2_length, length / 2, [length](double *t) {
    for (size_t k = 0; k < length / 4; ++k) {
      const Root w = root(k, length);
      t[2 * k] = w.re;
      t[2 * k + 1] = w.im;
    }
  });
}

const double *spectrum_roots(int log2_n) {
  const int log2_points = log2_n - 1;
  if (log2_points < 3) return nullptr;
  const size_t n = size_t{1} << log2_n;
  const size_t points = n / 2;
  return spectrum_cache.get(log2_n, points, [=](double *t) {
    for (int q = 2; q < log2_points; ++q) {
      const size_t first = size_t{1} << q;
      for (size_t s = first; s < first + first / 2; s += 2, t += 4) {
        for (size_t lane = 0; lane < 2; ++lane) {
          const Root w = root(reverse_bits(s + lane, log2_points), n);
          t[lane] = w.re;
          t[2 + lane] = w.im;
        }
      }
    }
  });
}

}  // namespace fova::fft
