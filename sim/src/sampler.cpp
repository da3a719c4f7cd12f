/*
 * Draws Poisson-like counts for a given mean, capped at a maximum. For moderate means the
 * constructor tabulates the distribution and repacks it into equally likely slots; above a limit
 * it keeps just mean and sigma, and draw_normal() inverts the normal distribution instead.
 * CountMap works on counts already drawn, correcting them for dead time and capping them.
 */
#include "sampler.h"

#include <algorithm>
#include <cmath>

namespace fovasim {

uint16_t CountMap::apply(uint64_t raw) const {
  if (dead_time_correction && raw > 0) {
    // Non-paralysable dead time: c counted in T were c / (1 - c tau / T).
    const double lost = static_cast<double>(raw) * tau_over_t;
    // At 1 or more the formula would divide by zero or turn negative, so the count saturates.
    if (lost >= 1.0) return max;
    // A raw count of 1000 with tau / T = 0.0001 loses 0.1 of the time and becomes 1111.
    const double corrected = std::round(static_cast<double>(raw) / (1.0 - lost));
    return corrected >= max ? max : static_cast<uint16_t>(corrected);
  }
  return raw >= max ? max : static_cast<uint16_t>(raw);
}

// Rational approximations of the normal quantile (central region and tails),
// after P. J. Acklam's published coefficients.
double normal_quantile(double p) {
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                                 -2.759285104469687e+02, 1.383577518672690e+02,
                                 -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                                 -1.556989798598866e+02, 6.680131188771972e+01,
                                 -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                                 -2.400758277161838e+00, -2.549732539343734e+00,
                                 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01,
                                 2.445134137142996e+00, 3.754408661907416e+00};
  constexpr double p_low = 0.02425;
  // `p` must lie strictly between 0 and 1, since the logarithm has no finite value at 0.
  if (p < p_low) {
    const double q = std::sqrt(-2.0 * std::log(p));
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
  }
  // The upper tail mirrors the lower one; the recursion ends after one level because 1 - p falls
  // below p_low.
  if (p > 1.0 - p_low) return -normal_quantile(1.0 - p);
  const double q = p - 0.5;
  const double r = q * q;
  return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
         (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
}

CountTable::CountTable(double mean, uint16_t max) : mean_(mean), max_(max) {
  if (mean > normal_above) {
    normal_ = true;
    // A Poisson variable's variance equals its mean.
    sigma_ = std::sqrt(mean);
    return;
  }
  // The distribution of the delivered value. Counts below `first` or above
  // `last` have less than 1e-11 of the mass together and join the end
  // entries; counts that saturate join the saturated value.
  const double sd = std::sqrt(mean);
  // For a mean of 100 the range is 29 to 190.
  const uint64_t first = static_cast<uint64_t>(std::max(0.0, std::floor(mean - 7.0 * sd - 1.0)));
  const uint64_t last = static_cast<uint64_t>(std::ceil(mean + 8.0 * sd + 10.0));
  std::vector<double> share;
  std::vector<uint16_t> values;
  // Computed through logarithms because powers and factorials would overflow. A zero mean has no
  // logarithm; its whole mass sits at count 0.
  double pmf = mean > 0.0 ? std::exp(-mean + static_cast<double>(first) * std::log(mean) -
                                     std::lgamma(static_cast<double>(first) + 1.0))
                          : 1.0;
  double total = 0.0;
  for (uint64_t k = first; k <= last; ++k) {
    const uint16_t value = k >= max ? max : static_cast<uint16_t>(k);
    if (value == max) {
      // Every larger count saturates alike: the value takes the whole rest.
      const double rest = std::max(0.0, 1.0 - total);
      if (!values.empty() && values.back() == value) {
        share.back() += rest;
      } else {
        share.push_back(rest);
        values.push_back(value);
      }
      total += rest;
      break;
    }
    if (!values.empty() && values.back() == value) {
      share.back() += pmf;
    } else {
      share.push_back(pmf);
      values.push_back(value);
    }
    total += pmf;
    // Each Poisson term follows from the previous one, which spares a fresh lgamma per count.
    pmf *= mean / static_cast<double>(k + 1);
  }
  // Vose's construction: every slot holds at most two values.
  const size_t n = share.size();
  std::vector<double> q(n);
  std::vector<size_t> small, large;
  for (size_t i = 0; i < n; ++i) {
    // Scaled so that the average slot holds 1; dividing by `total` makes up for the tails cut off.
    q[i] = share[i] / total * static_cast<double>(n);
    (q[i] < 1.0 ? small : large).push_back(i);
  }
  entries_.resize(n);
  // Each slot starts with its own value in both 16-bit halves, so one left unpaired by rounding
  // still yields the right value.
  for (size_t i = 0; i < n; ++i) entries_[i] = Entry{one, values[i] * 0x10001U};
  while (!small.empty() && !large.empty()) {
    const size_t s = small.back();
    small.pop_back();
    const size_t l = large.back();
    // The slot keeps its own share and fills up from a larger one. Shares 0.25 and 0.75 scale to
    // 0.5 and 1.5: slot 0 is split in half, and the donor is left with exactly 1.
    entries_[s].threshold = static_cast<uint32_t>(std::clamp(q[s], 0.0, 1.0) * one);
    entries_[s].values = values[s] | uint32_t{values[l]} << 16;
    q[l] -= 1.0 - q[s];
    // A donor that drops below a full slot now needs filling itself.
    if (q[l] < 1.0) {
      large.pop_back();
      small.push_back(l);
    }
  }
}

uint16_t CountTable::draw_normal(uint32_t u) const {
  // The half step keeps the argument off 0 and 1: u = 0 gives 2^-32.
  const double z = normal_quantile((static_cast<double>(u) + 0.5) * 0x1.0p-31);
  const double count = std::floor(mean_ + sigma_ * z + 0.5);
  // Both limits are checked before the cast, which is undefined for values out of range.
  if (count <= 0.0) return 0;
  return count >= max_ ? max_ : static_cast<uint16_t>(count);
}

}  // namespace fovasim
