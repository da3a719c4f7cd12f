#include "camera/acquisition_settings.h"

#include <cstdint>
#include <nlohmann/json.hpp>

#include "camera/recording_description.h"
#include "files/ome_xml.h"

namespace fova {
namespace {

using json = nlohmann::ordered_json;

// Nested keys joined with "." ("gate" {"width_code"} -> "gate.width_code"),
// as the command-line program and the Python package name them in the
// files they convert; values as text, arrays as JSON; unknown values (null)
// are left out.
void flatten(const json &value, const std::string &key, SettingTexts &texts) {
  if (value.is_object()) {
    for (const auto &[name, inner] : value.items()) {
      flatten(inner, key.empty() ? name : key + "." + name, texts);
    }
  } else if (value.is_array()) {
    texts.emplace_back(key, value.dump());
  } else if (value.is_boolean()) {
    texts.emplace_back(key, value.get<bool>() ? "true" : "false");
  } else if (value.is_number_float()) {
    texts.emplace_back(key, ome::number(value.get<double>()));
  } else if (value.is_number()) {
    texts.emplace_back(key, value.dump());
  } else if (value.is_string()) {
    texts.emplace_back(key, value.get<std::string>());
  }
}

}  // namespace

double frame_period_s(const FOVA_Settings &s, int32_t advanced_mode) {
  const uint32_t exposure =
      advanced_mode != 0 ? static_cast<uint32_t>(s.exposure) : uint32_t{normal_mode_exposure};
  const auto units = static_cast<int32_t>(exposure * static_cast<uint32_t>(s.n_integ_frames));
  return static_cast<double>(units) * exposure_step_s;
}

SettingTexts snap_setting_texts(FOVA_Camera &camera) {
  SettingTexts texts;
  flatten(applied_json(camera, camera.snap_settings), "", texts);
  texts.emplace_back("snap_frames", std::to_string(camera.snap_settings.n_frames));
  flatten(source_json(camera), "", texts);
  return texts;
}

}  // namespace fova
