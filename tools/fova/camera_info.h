// What `fova info` and the demo tell about an opened camera: the modules
// found, the versions, the calibration ranges in physical units.
#pragma once

#include <cstdio>

#include "camera_session.h"

namespace fova::cli {

void print_camera_info(const CameraSession &session, std::FILE *out);

}  // namespace fova::cli
