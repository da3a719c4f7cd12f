// What is read off a correlation curve: where its excess over 1 falls to
// 1/e, and the correlation time of an exponential fitted to it.
#pragma once

#include <cstddef>
#include <span>

namespace fova::cli {

// The first lag at which curve - 1 has fallen to 1/e of its value at lag
// index `from`, interpolated on the log lag axis; NaN when it never does.
double decay_lag(std::span<const double> tau, std::span<const double> curve, size_t from);

// At least this many lags must carry data for an exponential to be fitted:
// fewer cannot tell amplitude, time and offset apart from noise.
inline constexpr size_t min_fit_lags = 5;

// g(lag) = amplitude exp(-lag / time) + offset, least squares over the
// finite points up to `max_lag` (the long lags of a short series hold few
// pairs and a biased estimate).
struct ExponentialFit {
  double amplitude = 0;
  double time = 0;  // seconds
  double offset = 0;
  bool found = false;  // a decay with its time inside the lag range

  double operator()(double lag) const;
};

ExponentialFit fit_exponential(std::span<const double> tau, std::span<const double> curve,
                               double max_lag);

}  // namespace fova::cli
