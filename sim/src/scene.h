// What the camera looks at: the photon rate of every sensor pixel.
#pragma once

#include <optional>
#include <string_view>

#include "fovasim.h"

namespace fovasim {

struct Scene {
  int kind = FOVASIM_SCENE_UNIFORM;
  double rate = 1e5;      // photons/s per pixel (peak, hot pixels, high level)
  double rate_low = 0.0;  // dark level, low level of the blinking emitters
  double tau_s = 1e-3;    // correlation time of the blinking emitters
};

// The scene of `kind` with the rates a user would expect when none is given
// (from the environment, say): the flood is bright enough to saturate.
Scene default_scene(int kind);
std::optional<int> scene_kind_named(std::string_view name);
bool valid_scene(const Scene &scene);

// Photon rate of sensor pixel (row, col); for the blinking scene the high level.
double pixel_rate(const Scene &scene, int row, int col);
// Photon rate of the low level (blinking) or, elsewhere, equal to pixel_rate.
double pixel_rate_low(const Scene &scene, int row, int col);
// Mean true rate over the whole array, time-averaged.
double mean_rate(const Scene &scene);

}  // namespace fovasim
