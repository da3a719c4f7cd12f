// The calibration the module's maker measured once and stored in the
// configuration flash: the dead time of every hold-off index (sector 50) and
// the gate-width and gate-shift tables (sector 51). Fixed for every module;
// the seed does not change it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace fovasim::factory {

// The smooth curves behind the tables, before rounding.
double dead_time_ns(double index);      // index 0 ... 63
double gate_width_tenths(double step);  // step 0 ... 100, tenths of a percent
double gate_shift_tenths(double step);  // step 0 ... 100, nominal 10 * step - 500

std::array<uint16_t, 64> dead_time_table();
std::array<int16_t, 101> gate_width_table();
std::array<int16_t, 101> gate_shift_table();

// Fresh factory flash: erased (0xFF) everywhere but the calibration bytes.
void write_factory_flash(std::span<uint8_t> flash);

}  // namespace fovasim::factory
