#include "camera/recording_description.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "camera/acquisition_settings.h"
#include "camera/camera_record.h"
#include "camera/sdk_version.h"
#include "link/module_library.h"

namespace fova {
namespace {

using json = nlohmann::ordered_json;

std::string two_decimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

const char *camera_serial(FOVA_Camera &camera) {
  CameraRecord &r = camera_record(camera);
  if (!r.serial_known) {
    // Asked once, while the module answers; the library writes a short text.
    char text[sizeof r.serial] = {};
    if (const link::ModuleApi *api = link::module_api(); api != nullptr) {
      api->GetSerialNumber(camera.link->device, text);
    }
    text[sizeof text - 1] = '\0';
    std::copy(std::begin(text), std::end(text), std::begin(r.serial));
    r.serial_known = true;
  }
  return r.serial;
}

namespace {

// The calibrated value behind a gate code: code 10 i stands for table entry
// i, and the setter's tie codes 10 i - 1 for the same entry.
double gate_table_value(const int16_t *table, int32_t code, int32_t offset) {
  if (table == nullptr) return 0.0;
  const int32_t index = std::clamp((code + offset + 5) / 10, 0, 100);
  return table[index] / 10.0;
}

double dead_time_at(const FOVA_Interface &link, int32_t index) {
  if (link.holdoff_table == nullptr) return 0.0;
  return link.holdoff_table[std::clamp(index, 0, 63)];
}

json gate_json(bool on, double width_percent, double shift, int32_t width_code,
               int32_t shift_code) {
  // The gate's timing in nanoseconds depends on the light source it is
  // used with, which the SDK does not know; the calibrated percent and
  // shift are given beside the codes.
  return {{"on", on},
          {"width_ns", nullptr},
          {"shift_ns", nullptr},
          {"width_code", width_code},
          {"shift_code", shift_code},
          {"width_percent", width_percent},
          {"shift", shift}};
}

json sub_array_json(const FOVA_Settings &s) {
  return {{"rows", {s.row_first + 1, s.row_last + 1}}, {"cols", {s.col_first + 1, s.col_last + 1}}};
}

}  // namespace

json applied_json(const FOVA_Camera &camera, const FOVA_Settings &s) {
  const FOVA_Interface &link = *camera.link;
  const Choices &c = choices(camera);
  // The index last programmed through the handle is in force now; a snap
  // keeps the one it was taken with.
  const int32_t holdoff = &s == link.settings && c.holdoff_programmed ? c.holdoff_index : s.holdoff;
  // The camera shortens the exposure by the gate width in any gate mode
  // but 0.
  const double effective_exposure =
      s.gate_mode == 0 ? s.exposure
                       : static_cast<double>(int64_t{s.exposure} * s.gate_width_percent / 100);
  const int32_t trigger =
      camera.trigger_out_state == 1 || camera.trigger_out_state == 2 ? camera.trigger_out_state : 0;
  return {{"exposure_s", s.exposure * exposure_step_s},
          {"effective_exposure_s", effective_exposure * exposure_step_s},
          {"frame_period_s", frame_period_s(s, camera.advanced_mode)},
          {"integration_frames", s.n_integ_frames},
          {"advanced_mode", camera.advanced_mode == 1},
          {"dead_time_ns", dead_time_at(link, holdoff)},
          {"dead_time_holdoff_index", holdoff},
          {"gate", gate_json(camera.gate_mode == 1,
                             gate_table_value(link.gate_width_table, s.gate_width_code, 0),
                             gate_table_value(link.gate_shift_table, s.gate_shift_code, 500),
                             s.gate_width_code, s.gate_shift_code)},
          {"background_subtraction", camera.background_subtraction == 1},
          {"dead_time_correction", s.dtc_enabled != 0},
          {"trigger", trigger},
          {"sync", camera.sync_in_state == 1},
          {"sub_array", sub_array_json(s)}};
}

namespace {

json chosen_json(const FOVA_Camera &camera, const json &applied) {
  const FOVA_Settings &s = *camera.link->settings;
  const Choices &c = choices(camera);
  json chosen = applied;
  const int32_t exposure = c.camera_par_set ? c.exposure : s.exposure;
  const int32_t integrated = c.camera_par_set ? c.n_integ_frames : s.n_integ_frames;
  chosen["exposure_s"] = exposure * exposure_step_s;
  chosen.erase("effective_exposure_s");
  chosen["frame_period_s"] = static_cast<double>(exposure) * integrated * exposure_step_s;
  chosen["integration_frames"] = integrated;
  if (c.dead_time_set) {
    chosen["dead_time_ns"] = c.dead_time_ns;
    chosen["dead_time_holdoff_index"] = c.dead_time_index;
  }
  if (c.gate_values_set) {
    chosen["gate"]["width_percent"] = c.gate_width;
    chosen["gate"]["shift"] = c.gate_shift;
  }
  // Stored as given; only some values mean anything to the camera.
  chosen["trigger"] = camera.trigger_out_state;
  chosen["sync"] = camera.sync_in_state;
  return chosen;
}

}  // namespace

double frame_period_s(const FOVA_Camera &camera) {
  return frame_period_s(*camera.link->settings, camera.advanced_mode);
}

json source_json(FOVA_Camera &camera) {
  return {{"sdk_version", two_decimals(sdk_version)},
          {"camera",
           {{"serial", camera_serial(camera)},
            {"firmware", two_decimals(camera.link->firmware_version / 100.0)},
            {"simulated", link::module_is_simulated()}}}};
}

json settings_json(const FOVA_Camera &camera) {
  json applied = applied_json(camera, *camera.link->settings);
  json chosen = chosen_json(camera, applied);
  return {{"chosen", std::move(chosen)}, {"applied", std::move(applied)}};
}

}  // namespace fova
