#include "detector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "factory_calibration.h"

namespace fovasim {

double true_dead_time_ns(int holdoff_index) {
  const double i = std::clamp(holdoff_index, 0, 63);
  return 1.03 * factory::dead_time_ns(i) + 4.0 + 3.0 * std::sin(std::numbers::pi * i / 63.0);
}

double true_gate_fraction(int width_code) {
  const double x = std::clamp(width_code, 0, 1000) / 1000.0;
  const double nominal = factory::gate_width_tenths(100.0 * x) / 1000.0;
  // Stays within [0, 1] and rising: the smooth deviation vanishes at both ends.
  return std::clamp(nominal + 0.012 * std::sin(2.0 * std::numbers::pi * x), 0.0, 1.0);
}

}  // namespace fovasim
