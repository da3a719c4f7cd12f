// The limits the acquisition settings put on each other, checked when the
// command line is parsed, before any camera is opened: the pixel depth the
// settings give and the snap size it allows.
#pragma once

#include <cstdint>
#include <string>

#include "FOVA_SDK.h"

namespace fova::cli {

struct AcquisitionOptions;

inline constexpr uint16_t normal_mode_exposure = 1037;  // 20 ns steps: 20.74 us
inline constexpr uint16_t max_exposure = 65535;
// The camera's gate timing word carries the effective exposure x 20 / 16 in
// 16 bits: above this it wraps (only its low 16 bits travel).
inline constexpr uint16_t max_untruncated_exposure = 52428;
inline constexpr uint32_t max_snap_frames_8bit = 131072;
inline constexpr uint32_t max_snap_frames_16bit = 65536;

// Why the camera will deliver 16-bit pixels with these settings ("normal
// mode", "--dtc", ...), or empty for 8-bit ones. The camera knows normal mode
// only by its exposure, 1037: advanced mode at that exposure is normal mode
// to it.
std::string sixteen_bit_cause(const AcquisitionOptions &options);
// The same for the settings stored in a camera.
std::string sixteen_bit_cause(const FOVA_Camera &camera);

// Throws a CLI::ValidationError naming the option, its value, the range the
// other settings allow and why. `snap` when the command takes a snap of
// options.frames frames. Says on stderr when advanced mode runs at the
// normal-mode exposure.
void check_acquisition_limits(const AcquisitionOptions &options, bool snap);

// The rules as the help states them.
extern const char *const pixel_depth_rule;

}  // namespace fova::cli
