#include "factory_calibration.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "protocol/endpoints.h"

namespace fovasim::factory {
namespace {

namespace geom = fova::geom;

void put16(std::span<uint8_t> out, size_t offset, uint16_t value) {
  out[offset] = static_cast<uint8_t>(value & 0xFF);
  out[offset + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

// The hold-off sets the quench time of the detector: the dead time starts
// nearly flat, so the first few indices stay within 3 ns of index 0, then
// rises to about 700 ns.
double dead_time_ns(double index) {
  const double x = index / 63.0;
  return 100.0 + 600.0 * (0.1 * x + 0.9 * x * x);
}

// The gate opens along a smooth S-curve: narrow gates pass less than their
// nominal share, wide ones more.
double gate_width_tenths(double step) {
  const double x = std::clamp(step / 100.0, 0.0, 1.0);
  return 1000.0 * x * x * (3.0 - 2.0 * x);
}

double gate_shift_tenths(double step) {
  return 10.0 * step - 500.0 + 4.0 * std::sin(std::numbers::pi * step / 25.0);
}

std::array<uint16_t, 64> dead_time_table() {
  std::array<uint16_t, 64> table{};
  for (size_t i = 0; i < table.size(); ++i) {
    table[i] = static_cast<uint16_t>(std::lround(dead_time_ns(static_cast<double>(i))));
  }
  return table;
}

std::array<int16_t, 101> gate_width_table() {
  std::array<int16_t, 101> table{};
  for (size_t i = 0; i < table.size(); ++i) {
    table[i] = static_cast<int16_t>(std::lround(gate_width_tenths(static_cast<double>(i))));
  }
  return table;
}

std::array<int16_t, 101> gate_shift_table() {
  std::array<int16_t, 101> table{};
  for (size_t i = 0; i < table.size(); ++i) {
    table[i] = static_cast<int16_t>(std::lround(gate_shift_tenths(static_cast<double>(i))));
  }
  return table;
}

void write_factory_flash(std::span<uint8_t> flash) {
  std::fill(flash.begin(), flash.end(), uint8_t{0xFF});
  const size_t dead_time_at = size_t{geom::holdoff_sector} * geom::flash_sector;
  const size_t gate_at = size_t{geom::gate_sector} * geom::flash_sector;
  const auto dead_time = dead_time_table();
  const auto width = gate_width_table();
  const auto shift = gate_shift_table();
  for (size_t i = 0; i < dead_time.size(); ++i) put16(flash, dead_time_at + 2 * i, dead_time[i]);
  for (size_t i = 0; i < width.size(); ++i) {
    put16(flash, gate_at + 2 * i, static_cast<uint16_t>(width[i]));
    put16(flash, gate_at + 2 * width.size() + 2 * i, static_cast<uint16_t>(shift[i]));
  }
}

}  // namespace fovasim::factory
