// The acquisition settings a command takes from its options (snap, live,
// stream, correlate) and puts into the camera.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "camera_session.h"

namespace CLI {
class App;
}

namespace fova::cli {

struct AcquisitionOptions {
  uint32_t frames = 100;
  std::optional<uint16_t> exposure;  // 20 ns steps, advanced mode only
  uint16_t integrate = 1;
  std::string rows = "1:32";
  std::string cols = "1:32";
  bool advanced = false;
  std::optional<uint16_t> dead_time_ns;
  std::optional<int16_t> gate_width;  // percent
  std::optional<int16_t> gate_shift;  // -50..50
  bool dead_time_correction = false;
  std::string background;          // raw or .fova file
  uint32_t background_frames = 1;  // averaged from the file's first

  Mode mode() const { return advanced ? Mode::advanced : Mode::normal; }
  SubArray sub_array() const;

  // What the camera will deliver with these settings, known before it is
  // opened (sixteen_bit_cause says why).
  int bits() const;
  uintmax_t frame_bytes() const;
  // Seconds from one image to the next.
  double frame_period_s() const;
};

// `frames_help` empty: the command takes no frame count; otherwise it takes
// a snap of that many. The limits the options put on each other are checked
// once they are parsed.
void add_acquisition_options(CLI::App &command, AcquisitionOptions &options,
                             const std::string &frames_help);

// Stores the settings in the camera (the hold-off is programmed at once, the
// rest goes with the next command word) and uploads the background image.
void apply_acquisition(CameraSession &session, const AcquisitionOptions &options);

// One line describing the settings in force, in physical units.
std::string describe_settings(const FOVA_Camera &camera);

// The time from one image to the next in seconds.
double frame_period_s(const FOVA_Camera &camera);

// Takes a snap of the frames set (FOVA_Prepare_Snap, FOVA_Get_Snap).
void take_snap(FOVA_Camera *camera);

}  // namespace fova::cli
