/*
 * Turns numbers into colours in two steps: Range::fraction places a value between the ends, and
 * colour_at blends the two nearest stops. The -1 that fraction gives for a non-finite value is
 * what colour_at paints grey.
 */
#include "render/colour_scale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace fova::cli {
namespace {

// Evenly spaced stops; the lightness rises monotonically.
constexpr std::array<Rgb, 7> stops{{
    {12, 12, 48},
    {58, 22, 110},
    {120, 30, 120},
    {186, 50, 90},
    {232, 100, 50},
    {250, 172, 40},
    {252, 240, 170},
}};

constexpr Rgb no_value{128, 128, 128};

uint8_t mix(uint8_t a, uint8_t b, double w) {
  return static_cast<uint8_t>(std::lround(a + (b - a) * w));
}

}  // namespace

double Range::fraction(double value) const {
  if (!std::isfinite(value)) return -1.0;
  // Guards the division below against an empty or reversed range.
  if (!(hi > lo)) return 0.0;
  return std::clamp((value - lo) / (hi - lo), 0.0, 1.0);
}

Range range_of(std::span<const double> values) {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (const double v : values) {
    if (!std::isfinite(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // lo stays above hi just when no finite value was seen.
  if (lo > hi) return {0.0, 1.0};
  if (lo == hi) return {lo, lo + 1.0};
  return {lo, hi};
}

Rgb colour_at(double t) {
  if (t < 0.0) return no_value;
  const double at = std::min(t, 1.0) * (stops.size() - 1);
  // The cap keeps i + 1 inside the table at t = 1, where w becomes 1. For t = 0.25, at is 1.5, so
  // stops 1 and 2 mix evenly into {89, 26, 115}.
  const auto i = std::min(static_cast<size_t>(at), stops.size() - 2);
  const double w = at - static_cast<double>(i);
  const Rgb &a = stops[i];
  const Rgb &b = stops[i + 1];
  return {mix(a.r, b.r, w), mix(a.g, b.g, w), mix(a.b, b.b, w)};
}

}  // namespace fova::cli
