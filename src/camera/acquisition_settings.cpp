#include "camera/acquisition_settings.h"

#include <cstddef>
#include <cstdio>

#include "files/ome_xml.h"
#include "link/module_library.h"

namespace fova {
namespace {

constexpr int32_t normal_mode_exposure = 1037;
constexpr double clock_period_s = 2e-8;
constexpr int32_t holdoff_indices = 64;

std::string flag(bool on) { return on ? "true" : "false"; }

// The serial the module library reports for the open module.
std::string module_serial(const FOVA_Interface &link) {
  const link::ModuleApi *api = link::module_api();
  if (api == nullptr || link.device == nullptr) return "";
  // The library keeps its texts short; leave it far more room than it needs.
  char text[128] = {};
  api->GetSerialNumber(link.device, text);
  text[sizeof text - 1] = '\0';
  return text;
}

std::string firmware(int32_t version) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%02d", version / 100, version % 100);
  return text;
}

}  // namespace

double frame_period_s(const FOVA_Settings &s, int32_t advanced_mode) {
  const uint32_t exposure =
      advanced_mode != 0 ? static_cast<uint32_t>(s.exposure) : uint32_t{normal_mode_exposure};
  const auto units = static_cast<int32_t>(exposure * static_cast<uint32_t>(s.n_integ_frames));
  return static_cast<double>(units) * clock_period_s;
}

SettingTexts snap_setting_texts(FOVA_Camera &camera) {
  const FOVA_Settings &s = camera.snap_settings;
  const FOVA_Interface &link = *camera.link;
  const auto number = [](double v) { return ome::number(v); };
  SettingTexts texts{
      {"exposure_s", number(s.exposure * clock_period_s)},
      {"exposure_code", std::to_string(s.exposure)},
      {"frame_period_s", number(frame_period_s(s, camera.advanced_mode))},
      {"integration_frames", std::to_string(s.n_integ_frames)},
      {"snap_frames", std::to_string(s.n_frames)},
      {"advanced_mode", flag(camera.advanced_mode == 1)},
      {"holdoff_index", std::to_string(s.holdoff)},
  };
  if (link.holdoff_table != nullptr && s.holdoff >= 0 && s.holdoff < holdoff_indices) {
    texts.emplace_back("dead_time_ns", std::to_string(link.holdoff_table[s.holdoff]));
  }
  texts.insert(texts.end(),
               {
                   {"gate", flag(camera.gate_mode == 1)},
                   {"gate_width_percent", std::to_string(s.gate_width_percent)},
                   {"gate_width_code", std::to_string(s.gate_width_code)},
                   {"gate_shift_code", std::to_string(s.gate_shift_code)},
                   {"background_subtraction", flag(camera.background_subtraction == 1)},
                   {"dead_time_correction", flag(s.dtc_enabled != 0)},
                   {"trigger_out", camera.trigger_out_state == 1   ? "1"
                                   : camera.trigger_out_state == 2 ? "2"
                                                                   : "none"},
                   {"sync_in", flag(camera.sync_in_state == 1)},
               });
  // Gating shortens the time each frame collects light by the gate width.
  const double effective = s.gate_mode == 0 ? 1.0 : s.gate_width_percent / 100.0;
  texts.emplace_back("effective_exposure_s", number(s.exposure * clock_period_s * effective));
  double firmware_version = 0, sdk_version = 0;
  FOVA_GetVersion(&camera, &firmware_version, &sdk_version);
  texts.insert(texts.end(),
               {
                   {"sdk_version", firmware(static_cast<int32_t>(sdk_version * 100 + 0.5))},
                   {"camera_serial", module_serial(link)},
                   {"firmware_version", firmware(link.firmware_version)},
               });
  return texts;
}

}  // namespace fova
