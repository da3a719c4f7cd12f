// Physical units and the camera's indices and codes: the nearest calibrated
// dead time, gate width and gate shift, and the setters that choose them.
#include <cstdint>

#include "FOVA_SDK.h"
#include "camera/camera_record.h"
#include "camera/report.h"

using fova::fail;
using fova::has_link;

namespace {

constexpr int min_dead_time_ns = 200;

// One rising calibration table with its usable index range.
template <typename T>
struct Table {
  const T *entries;
  int lo;  // L
  int hi;  // U
};

// The nearest-entry search shared by all lookups: the index whose entry is
// nearest to `target` within [lo, hi]. A tie goes to the lower entry unless
// `guard` rejects it. The scan starts at `scan_start`.
template <typename T, typename Guard>
int nearest(const Table<T> &t, int target, int scan_start, Guard guard) {
  const T *e = t.entries;
  if (target <= int{e[t.lo]}) return t.lo;
  if (target >= int{e[t.hi]}) return t.hi;
  int i = scan_start;
  while (i < t.hi && int{e[i]} < target) ++i;
  if (i == 0) return 0;
  const int above = int{e[i]} - target;
  const int below = target - int{e[i - 1]};
  if (above < below) return i;
  return guard(e[i - 1]) ? i - 1 : i;
}

constexpr auto no_guard = [](auto) { return true; };

Table<uint16_t> dead_times(const FOVA_Interface &link) {
  return {link.holdoff_table, link.holdoff_first, 63};
}
Table<int16_t> gate_widths(const FOVA_Interface &link) {
  return {link.gate_width_table, link.gate_width_lo, link.gate_width_hi};
}
Table<int16_t> gate_shifts(const FOVA_Interface &link) {
  return {link.gate_shift_table, link.gate_shift_lo, link.gate_shift_hi};
}

// The hold-off index nearest to a dead time, never below 200 ns: the lookup
// scans from holdoff_first, the setter from index 1.
int dead_time_index(const FOVA_Interface &link, uint16_t request_ns, int scan_start) {
  const int target = request_ns < min_dead_time_ns ? min_dead_time_ns : request_ns;
  return nearest(dead_times(link), target, scan_start,
                 [](uint16_t lower) { return lower >= min_dead_time_ns; });
}

int clamp(int value, int lo, int hi) { return value < lo ? lo : (value > hi ? hi : value); }

// The calibrated width in percent: a single-precision tenth, as the camera's
// tables have always been read.
double gate_width_answer(const FOVA_Interface &link, int16_t request) {
  const int i =
      nearest(gate_widths(link), 10 * clamp(request, 0, 100), link.gate_width_lo, no_guard);
  return static_cast<double>(static_cast<float>(link.gate_width_table[i]) / 10.0f);
}

int16_t gate_shift_answer(const FOVA_Interface &link, int16_t request) {
  const int i =
      nearest(gate_shifts(link), 10 * clamp(request, -50, 50), link.gate_shift_lo, no_guard);
  return static_cast<int16_t>(link.gate_shift_table[i] / 10);
}

// The code searches of the gate setter. In the tie case they give the code
// one step below the upper entry's code (10 i - 1, 10 i - 501).
int shift_code(const FOVA_Interface &link, int16_t shift) {
  const Table<int16_t> t = gate_shifts(link);
  const int target = 10 * shift;
  if (target <= t.entries[t.lo]) return 10 * t.lo - 500;
  if (target >= t.entries[t.hi]) return 10 * t.hi - 500;
  int i = 1;
  while (i < 100 && t.entries[i] < target) ++i;
  const int above = t.entries[i] - target;
  const int below = target - t.entries[i - 1];
  return (above < below || t.entries[i - 1] < -500) ? 10 * i - 500 : 10 * i - 501;
}

int width_code(const FOVA_Interface &link, double width) {
  const Table<int16_t> t = gate_widths(link);
  const double target = 10.0 * width;
  if (t.entries[t.lo] >= target) return 10 * t.lo;
  if (target >= t.entries[t.hi]) return 10 * t.hi;
  int i = 1;
  while (i < 100 && t.entries[i] < target) ++i;
  return (target - t.entries[i - 1] > t.entries[i] - target || t.entries[i - 1] < 0) ? 10 * i
                                                                                     : 10 * i - 1;
}

}  // namespace

int FOVA_Get_DeadTime(FOVA_Camera *camera, uint16_t request_ns, uint16_t *answer) {
  if (!has_link(camera) || answer == nullptr) return fail("FOVA_Get_DeadTime", RES_NULL_POINTER);
  const FOVA_Interface &link = *camera->link;
  *answer = link.holdoff_table[dead_time_index(link, request_ns, link.holdoff_first)];
  return RES_OK;
}

int FOVA_Set_DeadTime(FOVA_Camera *camera, uint16_t request_ns) {
  constexpr const char *label = "FOVA_Set_DeadTime";
  if (!has_link(camera)) return fail(label, RES_NULL_POINTER);
  if (camera->live_mode == 1) return fail(label, RES_INVALID_OPERATION);
  const int index = dead_time_index(*camera->link, request_ns, 1);
  FOVA_Interface_ChangeHoldOff(camera->link, static_cast<uint16_t>(index));
  fova::Choices &chosen = fova::choices(*camera);
  chosen.dead_time_set = true;
  chosen.dead_time_ns = request_ns;
  chosen.dead_time_index = index;
  chosen.holdoff_programmed = true;
  chosen.holdoff_index = index;
  return RES_OK;
}

int FOVA_Get_GateWidth(FOVA_Camera *camera, int16_t request, double *answer) {
  if (!has_link(camera) || answer == nullptr) return fail("FOVA_Get_GateWidth", RES_NULL_POINTER);
  *answer = gate_width_answer(*camera->link, request);
  return RES_OK;
}

int FOVA_Get_GateShift(FOVA_Camera *camera, int16_t request, int16_t *answer) {
  if (!has_link(camera) || answer == nullptr) return fail("FOVA_Get_GateShift", RES_NULL_POINTER);
  *answer = gate_shift_answer(*camera->link, request);
  return RES_OK;
}

int FOVA_Set_Gate_Values(FOVA_Camera *camera, int16_t shift, int16_t width) {
  constexpr const char *label = "FOVA_Set_Gate_Values";
  if (!has_link(camera)) return fail(label, RES_NULL_POINTER);
  if (shift > 50 || shift < -50 || width < 0 || width > 100) return fail(label, RES_OUT_OF_RANGE);
  FOVA_Interface &link = *camera->link;
  const int16_t s = gate_shift_answer(link, shift);
  const double w = gate_width_answer(link, width);
  FOVA_Settings &settings = *link.settings;
  settings.gate_width_percent = static_cast<int32_t>(w + 0.5);
  settings.gate_shift_code = shift_code(link, s);
  settings.gate_width_code = width_code(link, w);
  fova::Choices &chosen = fova::choices(*camera);
  chosen.gate_values_set = true;
  chosen.gate_shift = shift;
  chosen.gate_width = width;
  return RES_OK;
}
