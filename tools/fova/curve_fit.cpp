/*
 * Reads a decay time off a correlation curve in two independent ways. decay_lag walks along the
 * curve to the point where its excess over 1 has dropped to 1/e, while fit_exponential searches
 * for the time of an exponential. That search varies the time alone, since solve gives the best
 * amplitude and offset for each one tried. Lags are expected in ascending order.
 */
#include "curve_fit.h"

#include <cmath>
#include <vector>

namespace fova::cli {
namespace {

struct Point {
  double lag;
  double value;
};

// For a fixed time the model is linear in amplitude and offset: their least
// squares solution and its residual sum of squares.
struct Linear {
  double amplitude = 0;
  double offset = 0;
  // Stays infinite when no solution exists, so such a time can never win the scan.
  double residual = INFINITY;
};

Linear solve(const std::vector<Point> &points, double time) {
  double se = 0, see = 0, sy = 0, sey = 0;
  for (const Point &p : points) {
    const double e = std::exp(-p.lag / time);
    se += e;
    see += e * e;
    sy += p.value;
    sey += e * p.value;
  }
  const double n = static_cast<double>(points.size());
  const double det = n * see - se * se;
  Linear fit;
  // The determinant vanishes when all exponentials are nearly equal, as for a time far longer than
  // the lags. The threshold scales with the sums, and the negated comparison also catches NaN.
  if (!(std::abs(det) > 1e-12 * n * see)) return fit;
  fit.amplitude = (n * sey - se * sy) / det;
  fit.offset = (sy - fit.amplitude * se) / n;
  fit.residual = 0;
  for (const Point &p : points) {
    const double r = p.value - (fit.amplitude * std::exp(-p.lag / time) + fit.offset);
    fit.residual += r * r;
  }
  return fit;
}

}  // namespace

double decay_lag(std::span<const double> tau, std::span<const double> curve, size_t from) {
  if (from >= curve.size() || !(curve[from] > 1.0)) return NAN;
  const double target = (curve[from] - 1.0) / std::exp(1.0);
  for (size_t j = from + 1; j < curve.size(); ++j) {
    const double now = curve[j] - 1.0;
    if (!std::isfinite(now) || tau[j] <= 0) continue;
    if (now <= target) {
      const double before = curve[j - 1] - 1.0;
      // Lags of 1 ms and 4 ms with excesses 0.3 and 0.1 and a target of 0.2 give w = 0.5, hence 2
      // ms on the log axis. If the previous value is NaN, w is 1 and the current lag is returned.
      const double w = before > now ? (before - target) / (before - now) : 1.0;
      return std::exp(std::log(tau[j - 1]) + w * (std::log(tau[j]) - std::log(tau[j - 1])));
    }
  }
  return NAN;
}

double ExponentialFit::operator()(double lag) const {
  return amplitude * std::exp(-lag / time) + offset;
}

ExponentialFit fit_exponential(std::span<const double> tau, std::span<const double> curve,
                               double max_lag) {
  std::vector<Point> points;
  for (size_t j = 0; j < tau.size() && j < curve.size(); ++j) {
    if (tau[j] > 0 && tau[j] <= max_lag && std::isfinite(curve[j])) {
      points.push_back({tau[j], curve[j]});
    }
  }
  ExponentialFit best;
  if (points.size() < min_fit_lags) return best;
  const double lo = std::log(points.front().lag);
  const double hi = std::log(points.back().lag);
  if (!(hi > lo)) return best;

  // A scan over the log of the time finds the valley, a golden-section
  // search then closes in on its floor.
  constexpr int steps = 200;
  const double step = (hi - lo) / steps;
  int at = 0;
  double least = INFINITY;
  for (int i = 0; i <= steps; ++i) {
    const double r = solve(points, std::exp(lo + i * step)).residual;
    if (r < least) {
      least = r;
      at = i;
    }
  }
  // A minimum at either end of the lag range is no decay seen in the data.
  if (!std::isfinite(least) || at == 0 || at == steps) return best;
  // The scan's minimum is not at an end, so both neighbours exist and bracket the valley.
  double a = lo + (at - 1) * step;
  double b = lo + (at + 1) * step;
  const double ratio = (std::sqrt(5.0) - 1) / 2;
  for (int i = 0; i < 60 && b - a > 1e-10; ++i) {
    const double c = b - ratio * (b - a);
    const double d = a + ratio * (b - a);
    if (solve(points, std::exp(c)).residual < solve(points, std::exp(d)).residual) {
      b = d;
    } else {
      a = c;
    }
  }
  const double time = std::exp((a + b) / 2);
  const Linear linear = solve(points, time);
  // A rising curve can be fitted with a negative amplitude, which is no decay, so `found` stays
  // false although the numbers are returned.
  best = {linear.amplitude, time, linear.offset,
          linear.amplitude > 0 && std::isfinite(linear.residual)};
  return best;
}

}  // namespace fova::cli
