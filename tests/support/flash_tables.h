// Calibration tables written straight into the simulated camera's flash, in
// the layout the camera link reads at start-up.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace fova_test {

std::vector<int> make_table(int entries, const std::function<int(int)> &entry);

// 64 dead times into sector 50.
void write_dead_time_table(const std::vector<int> &entries);
// 101 widths and 101 shifts into sector 51.
void write_gate_tables(const std::vector<int> &widths, const std::vector<int> &shifts);

}  // namespace fova_test
