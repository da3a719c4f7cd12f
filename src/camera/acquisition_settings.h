// The settings an acquisition ran with, in physical units, for the files
// that record them beside the pixels.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FOVA_SDK.h"

namespace fova {

using SettingTexts = std::vector<std::pair<std::string, std::string>>;

inline constexpr int32_t normal_mode_exposure = 1037;  // the fixed exposure of normal mode
inline constexpr double exposure_step_s = 2e-8;        // one step of the exposure setting

// Seconds from one image to the next under `s`: exposure x integration
// frames x 20 ns, the exposure being 1037 in normal mode. The product is
// formed in 32 bits first, as the camera forms it. The correlation's lag
// unit is this period.
double frame_period_s(const FOVA_Settings &s, int32_t advanced_mode);

// The settings of the snap `camera` holds (those captured when it completed;
// the modes kept in the handle), the SDK and the camera, as the stream
// manifest's "applied" settings and its source flattened to keys with their
// unit in the name ("exposure_s", "gate.width_code", "camera.serial") and
// their values as text. Asks the module for its serial, "" when it is gone.
SettingTexts snap_setting_texts(FOVA_Camera &camera);

}  // namespace fova
