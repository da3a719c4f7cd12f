/*
 * Prints a plain-text report on an open camera session: module and versions, status word,
 * calibration ranges, then the settings in force. The figures come partly from SDK queries and
 * partly from the tables and settings reached through the camera's link, which must therefore be
 * in place before the call. Nothing here changes a setting; the two dead-time lookups only ask
 * what a request would give.
 */
#include "camera_info.h"

#include <algorithm>
#include <cstdio>

#include "acquisition.h"
#include "acquisition_limits.h"
#include "failure.h"
#include "module_list.h"
#include "option_ranges.h"

namespace fova::cli {
namespace {

// Smallest and largest entry from lo to hi, both included, times scale. The whole span is searched
// instead of reading its two ends, since a measured table may dip slightly. A missing table or an
// empty span gives 0 to 0.
template <typename T>
std::pair<double, double> table_range(const T *table, int lo, int hi, double scale) {
  if (table == nullptr || lo > hi) return {0.0, 0.0};
  const auto [min, max] = std::minmax_element(table + lo, table + hi + 1);
  return {*min * scale, *max * scale};
}

}  // namespace

void print_camera_info(const CameraSession &session, std::FILE *out) {
  FOVA_Camera *camera = session.camera();
  const FOVA_Interface &link = *camera->link;

  std::fprintf(out, "Module library: %s/%s%s\n", session.module().directory.c_str(),
               FOVA_MODULE_FILE, session.simulated() ? " (simulated camera)" : "");
  const std::vector<std::string> serials = list_modules(session.module().library);
  std::fprintf(out, "Modules found:  %zu", serials.size());
  for (const std::string &serial : serials) std::fprintf(out, "  %s", serial.c_str());
  std::fprintf(out, "\n");

  double firmware = 0;
  double sdk = 0;
  check(FOVA_GetVersion(camera, &firmware, &sdk), "FOVA_GetVersion");
  std::fprintf(out, "Firmware:       %.2f (%s by this SDK)\n", firmware,
               CheckFirmwareVersion(camera) == 1 ? "supported" : "not supported");
  std::fprintf(out, "SDK:            %.2f\n", sdk);

  const int status = FOVA_Get_Status(camera);
  // A negative value is an error code, anything else is the status word itself, so only negative
  // values go to check.
  if (status < 0) check(status, "FOVA_Get_Status");
  // The status word's depth bit answers the settings last sent, which at
  // start are none; the depth shown is the one the settings give.
  std::fprintf(out, "Status word:    0x%04X (trigger %s, alarms %s)\n",
               static_cast<unsigned>(status), (status & 0x40) != 0 ? "high" : "low",
               (status & 0x0B) != 0 ? "SET" : "none");

  std::fprintf(out, "\nCalibration (from the configuration flash)\n");
  // What a request can give: the lookup raises requests below 200 ns and
  // never chooses a shorter entry, so its answers to the extremes bound it.
  uint16_t dt_lo = 0;
  uint16_t dt_hi = 0;
  check(FOVA_Get_DeadTime(camera, 0, &dt_lo), "FOVA_Get_DeadTime");
  check(FOVA_Get_DeadTime(camera, UINT16_MAX, &dt_hi), "FOVA_Get_DeadTime");
  std::fprintf(
      out, "  Dead time:    %u to %u ns (what --dead-time can give; hold-off indices %d to 63)\n",
      static_cast<unsigned>(dt_lo), static_cast<unsigned>(dt_hi), link.holdoff_first);
  // Entries are in tenths of a percent, so 1000 prints as 100.0.
  const auto [gw_lo, gw_hi] =
      table_range(link.gate_width_table, link.gate_width_lo, link.gate_width_hi, 0.1);
  std::fprintf(out, "  Gate width:   %.1f to %.1f %% (codes %d to %d)\n", gw_lo, gw_hi,
               link.gate_width_lo * 10, link.gate_width_hi * 10);
  const auto [gs_lo, gs_hi] =
      table_range(link.gate_shift_table, link.gate_shift_lo, link.gate_shift_hi, 0.1);
  // Table index to code: index 0 is -500, index 50 is 0 and index 100 is 500.
  std::fprintf(out, "  Gate shift:   %.1f to %.1f (codes %d to %d)\n", gs_lo, gs_hi,
               link.gate_shift_lo * 10 - 500, link.gate_shift_hi * 10 - 500);

  std::fprintf(out, "\nSettings at start\n  %s\n", describe_settings(*camera).c_str());
  const std::string cause = sixteen_bit_cause(*camera);
  // The joined string is a temporary that lives until the fprintf call ends, so its c_str() must
  // stay inside this statement.
  std::fprintf(out, "  Pixels:       %s\n",
               cause.empty() ? "8-bit" : ("16-bit (" + cause + ")").c_str());
  std::fprintf(out, "  Frame period: %s\n", seconds_text(frame_period_s(*camera)).c_str());
  const int32_t holdoff = link.settings->holdoff;
  // The table is indexed 0 to 63; with no table or an index outside it, the line is left out.
  if (link.holdoff_table != nullptr && holdoff >= 0 && holdoff < 64) {
    std::fprintf(out, "  Dead time:    %u ns (hold-off index %d)\n",
                 static_cast<unsigned>(link.holdoff_table[holdoff]), holdoff);
  }
}

}  // namespace fova::cli
