/*
 * Builds calibration tables and writes them to the simulated flash as consecutive 16-bit words,
 * low byte first. Both table writers go through write_u16, which fails the running test when the
 * module refuses the write.
 */
#include "support/flash_tables.h"

#include <gtest/gtest.h>

#include "support/sim.h"

namespace fova_test {
namespace {

void write_u16(uint32_t address, const std::vector<int> &values) {
  std::vector<uint8_t> bytes;
  for (int v : values) {
    bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  ASSERT_EQ(
      sim().fovasim_flash_write(0, address, static_cast<uint32_t>(bytes.size()), bytes.data()),
      FOVASIM_OK);
}

}  // namespace

std::vector<int> make_table(int entries, const std::function<int(int)> &entry) {
  std::vector<int> values(entries);
  for (int i = 0; i < entries; ++i) values[i] = entry(i);
  return values;
}

void write_dead_time_table(const std::vector<int> &entries) { write_u16(50 * 0x10000, entries); }

void write_gate_tables(const std::vector<int> &widths, const std::vector<int> &shifts) {
  // The shifts follow the widths without a gap, so 101 widths put the first shift at byte 202.
  std::vector<int> both = widths;
  both.insert(both.end(), shifts.begin(), shifts.end());
  write_u16(51 * 0x10000, both);
}

}  // namespace fova_test
