// The calibration tables in the configuration flash and the firmware word.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FOVA_SDK.h"
#include "link/bus.h"
#include "memory.h"
#include "messages/messages.h"
#include "protocol/frame_layout.h"

namespace {

using namespace fova;

// Reads one whole flash sector into a fresh zero-filled scratch buffer, so a
// failed read leaves zeros rather than garbage.
CBuffer<uint8_t[]> read_sector(okFrontPanel_HANDLE device, uint16_t sector) {
  auto scratch = zeroed<uint8_t[]>(geom::flash_sector);
  if (scratch) Flash_ReadSector(device, sector, scratch.get());
  return scratch;
}

// Entry `index` of a table of 16-bit flash values.
uint16_t entry(const uint8_t *bytes, size_t index) { return layout::read_le16(bytes + 2 * index); }

constexpr int last_holdoff = static_cast<int>(geom::holdoff_entries) - 1;
constexpr int last_gate = static_cast<int>(geom::gate_entries) - 1;

// Replaces a table of the link with a new zero-filled one of `count` entries.
template <typename T>
bool renew(T *&table, size_t count) {
  std::free(table);
  table = zeroed<T[]>(count).release();
  return table != nullptr;
}

}  // namespace

void FOVA_Interface_ReadHoldOffCalibration(FOVA_Interface *link) {
  if (link == nullptr) return;
  auto scratch = read_sector(link->device, geom::holdoff_sector);
  if (!scratch || !renew(link->holdoff_table, geom::holdoff_entries)) {
    fova::messages::put_line("Not enough memory.");
    return;
  }
  uint16_t *table = link->holdoff_table;
  for (size_t i = 0; i < geom::holdoff_entries; ++i) table[i] = entry(scratch.get(), i);

  // The leading run of entries within 3 ns of entry 0 all give the shortest
  // dead time; its last index is the lowest one worth programming.
  const int band = int{table[0]} + 3;
  int i = 1;
  while (i <= last_holdoff && int{table[i]} <= band) ++i;
  link->holdoff_first = i - 1;
  if (link->settings != nullptr && link->settings->holdoff < link->holdoff_first) {
    link->settings->holdoff = link->holdoff_first;
  }
}

void FOVA_Interface_ReadGateCalibration(FOVA_Interface *link) {
  if (link == nullptr) return;
  auto scratch = read_sector(link->device, geom::gate_sector);
  if (!scratch || !renew(link->gate_width_table, geom::gate_entries) ||
      !renew(link->gate_shift_table, geom::gate_entries)) {
    fova::messages::put_line("Not enough memory.");
    return;
  }
  for (size_t i = 0; i < geom::gate_entries; ++i) {
    link->gate_width_table[i] = static_cast<int16_t>(entry(scratch.get(), i));
    link->gate_shift_table[i] = static_cast<int16_t>(entry(scratch.get(), geom::gate_entries + i));
  }
  const int16_t *width = link->gate_width_table;
  const int16_t *shift = link->gate_shift_table;

  // Upper bounds: the first index of each table's maximum.
  int16_t width_max = 0;
  int16_t shift_max = -500;
  for (int i = 0; i <= last_gate; ++i) {
    if (width[i] > width_max) {
      width_max = width[i];
      link->gate_width_hi = i;
    }
    if (shift[i] > shift_max) {
      shift_max = shift[i];
      link->gate_shift_hi = i;
    }
  }
  // Lower bounds: the highest index of each table's minimum among 1 ... last.
  int16_t width_min = 1000;
  int16_t shift_min = 500;
  for (int i = last_gate; i >= 1; --i) {
    if (width[i] < width_min) {
      width_min = width[i];
      link->gate_width_lo = i;
    }
    if (shift[i] < shift_min) {
      shift_min = shift[i];
      link->gate_shift_lo = i;
    }
  }
  if (link->gate_width_lo > 0) --link->gate_width_lo;
}

void FOVA_Interface_GetFirmwareSerialNumber(FOVA_Interface *link) {
  if (link == nullptr) return;
  const uint16_t word = link::Bus(link->device).sample(ep::firmware);
  link->firmware_version = (word >> 4) * 100 + (word & 0xF) * 10;
}
