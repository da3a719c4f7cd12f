// The settings a command's outputs were made with, gathered once per
// command and written by every output: `#` comment lines at the top of a
// CSV, a caption under a plot, text chunks of a PNG. From an opened camera
// they are read through the public API; for a file the reader fills what
// the file records and leaves the rest unknown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FOVA_SDK.h"

namespace fova::cli {

class CameraSession;
struct AcquisitionOptions;
struct ModuleOptions;

struct StreamManifest;

struct RunSettings {
  std::string source;  // "camera", "simulated camera", or the file read
  std::optional<std::string> sdk_version;
  std::optional<std::string> serial;
  std::optional<int> rows;
  std::optional<int> cols;
  std::optional<int> bits_per_pixel;
  std::optional<double> exposure_s;      // one camera frame
  std::optional<double> frame_period_s;  // one image to the next: the lag unit
  std::optional<int> integration;        // camera frames summed into one image
  std::optional<bool> advanced_mode;
  std::optional<double> dead_time_ns;
  std::optional<bool> gate;
  std::optional<double> gate_width_percent;
  std::optional<int> gate_shift_code;
  std::optional<bool> background_subtraction;
  std::optional<bool> dead_time_correction;
};

// What one output adds to the settings: frames, algorithm, lags and so on,
// as name and value.
using OutputFields = std::vector<std::pair<std::string, std::string>>;

// What a stream set's manifest records of the settings it was taken with.
RunSettings manifest_settings(const StreamManifest &manifest);

// The settings in force on `camera`; `dead_time_asked` is the dead time
// last asked for (the camera keeps the index it started with otherwise).
RunSettings camera_settings(const FOVA_Camera &camera, std::optional<uint16_t> dead_time_asked);

// The same with what the session knows: whether the camera is the
// simulated one, and its serial (the one `module` asked for, or the one
// found); `options` says which dead time was asked for.
RunSettings camera_settings(const CameraSession &session, const ModuleOptions &module,
                            const AcquisitionOptions &options);

// Every field as name and value, unknown ones as "not recorded".
OutputFields settings_fields(const RunSettings &settings);

// Every field as "# name: value" lines, unknown ones as "not recorded",
// first the command that wrote the file, then `fields`, then the settings.
std::string csv_comment_lines(const std::string &command, const OutputFields &fields,
                              const RunSettings &settings);

// One line of the key settings for a caption: mode, exposure, frame period,
// dead time, gate, corrections; what is unknown is left out.
std::string settings_caption(const RunSettings &settings);

// The counts at which a pixel of one image is saturated: the largest value
// its depth holds or, without dead-time correction or background
// subtraction, the most a detector can count in the exposure: one count per
// dead time in each camera frame (gated to its share of the exposure),
// times the frames summed. Unknown without the settings it needs.
std::optional<double> saturation_counts(const RunSettings &settings);

}  // namespace fova::cli
