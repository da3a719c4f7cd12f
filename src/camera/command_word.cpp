// The command word built from the stored choices, and the mode sequences
// that send it.
#include <cstdint>

#include "FOVA_SDK.h"
#include "camera/report.h"
#include "flavour.h"
#include "protocol/endpoints.h"

using fova::fail;
using fova::has_link;
namespace ctl = fova::ctl;

namespace {

// Holds the camera (bit 0 set), then, when `run`, lets it run with the same word.
void send_hold_then(FOVA_Interface *link, uint16_t word, bool run) {
  FOVA_Interface_SendCommands(link, word | ctl::hold);
  if (run) FOVA_Interface_SendCommands(link, word);
}

int live_off(FOVA_Camera *camera, const char *label) {
  if (!has_link(camera)) return fail(label, RES_NULL_POINTER);
  const auto word = static_cast<uint16_t>(get_Command(camera, fova::ctl::base_snap));
  send_hold_then(camera->link, word, false);
  camera->live_mode = 0;
  return RES_OK;
}

}  // namespace

int get_Command(FOVA_Camera *camera, uint16_t base) {
  if (!has_link(camera)) {
    // The macOS build answers with the code's 16-bit pattern.
    constexpr int code = RES_NULL_POINTER;
    return fova::macos_flavour ? int{static_cast<uint16_t>(code)} : code;
  }
  FOVA_Interface *link = camera->link;
  const FOVA_Settings &s = *link->settings;
  uint16_t word = base;
  if (camera->trigger_out_state == 1) word |= ctl::trigger_out_1;
  if (camera->trigger_out_state == 2) word |= ctl::trigger_out_2;
  if (s.dtc_enabled != 0) word |= ctl::dead_time_corr;
  // The gate is reprogrammed with every word built, on or off.
  const auto shift = static_cast<int16_t>(s.gate_shift_code);
  const auto width = static_cast<int16_t>(s.gate_width_code);
  if (camera->gate_mode == 1) {
    FOVA_Interface_SetGate(link, 0, shift, width);
  } else {
    word |= ctl::gate_off;
    FOVA_Interface_SetGate(link, 1, shift, width);
  }
  if (camera->background_subtraction == 1) word |= ctl::background;
  if (camera->sync_in_state == 1) word |= ctl::sync_in;
  return word;
}

int FOVA_Set_Live_Mode_ON(FOVA_Camera *camera) {
  if (!has_link(camera)) return fail("FOVA_Set_Live_Mode_ON", RES_NULL_POINTER);
  const auto word = static_cast<uint16_t>(get_Command(camera, fova::ctl::base_live));
  send_hold_then(camera->link, word, true);
  camera->live_mode = 1;
  return RES_OK;
}

int FOVA_Set_Live_Mode_OFF(FOVA_Camera *camera) {
  return live_off(camera, "FOVA_Set_Live_Mode_OFF");
}

int FOVA_Apply_settings(FOVA_Camera *camera) { return live_off(camera, "FOVA_Apply_Settings"); }
