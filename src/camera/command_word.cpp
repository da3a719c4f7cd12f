// The command word built from the stored choices, and the mode sequences
// that send it.
#include <cstdint>

#include "FOVA_SDK.h"
#include "camera/live_mode.h"
#include "camera/report.h"
#include "flavour.h"
#include "link/command.h"
#include "protocol/endpoints.h"

using fova::fail;
using fova::has_link;
using fova::link::send_command;
namespace ctl = fova::ctl;

namespace {

// Holds the camera (bit 0 set), then, when `run`, lets it run with the same
// word; stops at the first word the camera did not take.
int send_hold_then(FOVA_Interface *link, uint16_t word, bool run) {
  const int held = send_command(link, word | ctl::hold);
  return held != RES_OK || !run ? held : send_command(link, word);
}

// The checks of the exported mode operations, then the sequence.
int checked(FOVA_Camera *camera, const char *label, int (*sequence)(FOVA_Camera &)) {
  if (!has_link(camera)) return fail(label, RES_NULL_POINTER);
  if (fova::stream_running(camera)) return fail(label, RES_INVALID_OPERATION);
  const int sent = sequence(*camera);
  return sent == RES_OK ? RES_OK : fail(label, sent);
}

}  // namespace

int fova::live_on(FOVA_Camera &camera) {
  const auto word = static_cast<uint16_t>(get_Command(&camera, ctl::base_live));
  const int sent = send_hold_then(camera.link, word, true);
  if (sent == RES_OK) camera.live_mode = 1;
  return sent;
}

int fova::live_off(FOVA_Camera &camera) {
  const auto word = static_cast<uint16_t>(get_Command(&camera, ctl::base_snap));
  const int sent = send_hold_then(camera.link, word, false);
  if (sent == RES_OK) camera.live_mode = 0;
  return sent;
}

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
  return checked(camera, "FOVA_Set_Live_Mode_ON", fova::live_on);
}

int FOVA_Set_Live_Mode_OFF(FOVA_Camera *camera) {
  return checked(camera, "FOVA_Set_Live_Mode_OFF", fova::live_off);
}

int FOVA_Apply_settings(FOVA_Camera *camera) {
  return checked(camera, "FOVA_Apply_Settings", fova::live_off);
}
