// The colour scale of every heatmap, in the terminal and in PNG files: dark
// blue through purple and red to pale yellow, brighter for more counts.
#pragma once

#include <cstdint>
#include <span>

namespace fova::cli {

struct Rgb {
  uint8_t r, g, b;
};

// Value range mapped onto the scale; values outside are clamped.
struct Range {
  double lo = 0.0;
  double hi = 1.0;

  // 0..1 for finite values, negative for NaN and infinities.
  double fraction(double value) const;
};

// The range of the finite values (lo == hi widened by one count).
Range range_of(std::span<const double> values);

// Colour at fraction t (0..1); a negative t (no value) is grey.
Rgb colour_at(double t);

}  // namespace fova::cli
