// Poisson photon counts, fast: a pixel's mean is constant for a whole
// acquisition, so its distribution is tabulated once per acquisition and
// every draw is a single table access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fovasim {

// Dead-time correction of a raw count, saturated at the largest pixel value.
struct CountMap {
  bool dead_time_correction = false;
  double tau_over_t = 0.0;  // dead time / image exposure time
  uint16_t max = 0xFFFF;

  uint16_t apply(uint64_t raw) const;
};

// Standard normal quantile, |error| below 1.2e-9 relative (p in (0, 1)).
double normal_quantile(double p);

class CountTable {
 public:
  // Above this mean the count is drawn from the normal approximation; its
  // skew (1/sqrt(mean) < 0.03) is far below what a frame can show.
  static constexpr double normal_above = 1000.0;

  struct Entry {
    uint32_t threshold;  // share of the entry's slot that gives its own value
    uint32_t values;     // own value in bits 0-15, the alias in bits 16-31
  };

  // What a draw needs, small enough to live in registers in the pixel loop.
  // Alias method: the top of u * size picks an entry, the rest of it decides
  // between the entry's value and its alias, so a draw costs one table
  // access whatever the mean.
  struct Sampler {
    const Entry *entries;
    uint64_t size;
    const CountTable *normal;  // set when the count follows the normal approximation

    // `u` is 31 uniform random bits.
    uint16_t draw(uint32_t u) const {
      if (normal != nullptr) return normal->draw_normal(u);
      const uint64_t x = uint64_t{u} * size;
      const Entry &e = entries[x >> 31];
      // A shift instead of a branch: the choice is random, a branch would
      // be mispredicted half of the time.
      const uint32_t alias = (static_cast<uint32_t>(x) & (one - 1)) >= e.threshold;
      return static_cast<uint16_t>(e.values >> (alias << 4));
    }
  };

  // The raw count of mean `mean`, saturated at `max`. The table does not
  // depend on what the camera makes of the count afterwards, so the same
  // random bits give the same photons with and without correction.
  CountTable(double mean, uint16_t max);

  // Valid while the table lives (and is not moved).
  Sampler sampler() const { return {entries_.data(), entries_.size(), normal_ ? this : nullptr}; }

 private:
  static constexpr uint32_t one = 1U << 31;  // probability 1 in threshold units

  uint16_t draw_normal(uint32_t u) const;

  bool normal_ = false;
  double mean_ = 0.0, sigma_ = 0.0;
  uint16_t max_ = 0xFFFF;
  std::vector<Entry> entries_;
};

}  // namespace fovasim
