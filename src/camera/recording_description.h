// What every description the SDK writes beside its files says of where the
// data came from: the SDK, the camera, and the settings as the client chose
// them and as the camera applied them, in physical units.
#pragma once

#include <nlohmann/json.hpp>

#include "FOVA_SDK.h"

namespace fova {

// Seconds from one frame to the next as the correlations take it, their lag
// unit: exposure x n_integ_frames x 20 ns, the exposure 1037 in normal mode,
// the product formed in 32 bits first as the camera forms it.
double frame_period_s(const FOVA_Camera &camera);

// The serial of the camera's module, asked of it once per handle ("" when
// it did not answer).
const char *camera_serial(FOVA_Camera &camera);

// {"sdk_version": ..., "camera": {"serial", "firmware", "simulated"}}. The
// serial is asked of the module once per handle.
nlohmann::ordered_json source_json(FOVA_Camera &camera);

// The settings `s` (the link's, in force now, or a snap's, captured when it
// completed) as the camera applies them, with the modes kept in the handle.
nlohmann::ordered_json applied_json(const FOVA_Camera &camera, const FOVA_Settings &s);

// {"chosen": {...}, "applied": {...}}, the same keys in both.
nlohmann::ordered_json settings_json(const FOVA_Camera &camera);

}  // namespace fova
