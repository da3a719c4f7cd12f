/*
 * Turns a scene description into a photon rate for every sensor pixel. A scene starts from a kind,
 * given as a number or looked up by name, is checked for usable values, and is then evaluated one
 * pixel at a time. No function keeps state, so equal scenes give equal rates. The time average
 * combines the two levels of each pixel, which can differ only for the blinking kind.
 */
#include "scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "protocol/endpoints.h"

namespace fovasim {
namespace {

constexpr int side = static_cast<int>(fova::geom::sensor_side);

// A handful of hot pixels, spread over the array, the same for every module.
constexpr std::array<std::pair<int, int>, 5> hot_pixels{
    {{3, 7}, {10, 25}, {17, 2}, {24, 19}, {30, 30}}};

constexpr std::array<std::pair<std::string_view, int>, 6> names{{
    {"uniform", FOVASIM_SCENE_UNIFORM},
    {"pattern", FOVASIM_SCENE_PATTERN},
    {"dark", FOVASIM_SCENE_DARK},
    {"flood", FOVASIM_SCENE_FLOOD},
    {"blinking", FOVASIM_SCENE_BLINKING},
    {"stamp", FOVASIM_SCENE_STAMP},
}};

bool usable_rate(double r) { return std::isfinite(r) && r >= 0.0; }

}  // namespace

Scene default_scene(int kind) {
  switch (kind) {
    case FOVASIM_SCENE_PATTERN:
      return {kind, 2e6, 0.0, 1e-3};
    case FOVASIM_SCENE_DARK:
      return {kind, 1e6, 50.0, 1e-3};
    case FOVASIM_SCENE_FLOOD:
      return {kind, 2e10, 0.0, 1e-3};
    case FOVASIM_SCENE_BLINKING:
      return {kind, 1e6, 1e4, 1e-3};
    case FOVASIM_SCENE_STAMP:
      return {kind, 1e5, 0.0, 1e-3};
    // An unknown kind comes back as a uniform scene, with the kind field rewritten to match, so
    // the result still passes valid_scene.
    default:
      return {FOVASIM_SCENE_UNIFORM, 1e5, 0.0, 1e-3};
  }
}

std::optional<int> scene_kind_named(std::string_view name) {
  for (const auto &[n, kind] : names) {
    if (n == name) return kind;
  }
  return std::nullopt;
}

bool valid_scene(const Scene &scene) {
  // The kinds are tested as one numeric range, so a kind added outside these two ends is refused
  // until the bounds move.
  if (scene.kind < FOVASIM_SCENE_UNIFORM || scene.kind > FOVASIM_SCENE_STAMP) return false;
  if (!usable_rate(scene.rate) || !usable_rate(scene.rate_low)) return false;
  return scene.kind != FOVASIM_SCENE_BLINKING || (std::isfinite(scene.tau_s) && scene.tau_s > 0.0);
}

double pixel_rate(const Scene &scene, int row, int col) {
  switch (scene.kind) {
    case FOVASIM_SCENE_PATTERN: {
      // A diagonal gradient from 10 % to 50 % of the peak, and a round bright
      // spot off centre, so that orientation shows in a heatmap.
      const double gradient = 0.1 + 0.4 * (row + col) / (2.0 * (side - 1));
      const double dr = row - 20.0, dc = col - 11.0;
      const double spot = std::exp(-(dr * dr + dc * dc) / (2.0 * 2.5 * 2.5));
      // At (20, 11) the spot alone is 1, so the sum passes 1 and is cut to the peak rate. Five
      // pixels along a row the spot has fallen to exp(-2), about 0.14.
      return scene.rate * std::min(1.0, gradient + spot);
    }
    case FOVASIM_SCENE_DARK:
      for (const auto &[r, c] : hot_pixels) {
        if (r == row && c == col) return scene.rate;
      }
      return scene.rate_low;
    default:
      return scene.rate;
  }
}

double pixel_rate_low(const Scene &scene, int row, int col) {
  return scene.kind == FOVASIM_SCENE_BLINKING ? scene.rate_low : pixel_rate(scene, row, col);
}

double mean_rate(const Scene &scene) {
  double sum = 0.0;
  for (int row = 0; row < side; ++row) {
    for (int col = 0; col < side; ++col) {
      // The emitters spend half their time at each level.
      sum += 0.5 * (pixel_rate(scene, row, col) + pixel_rate_low(scene, row, col));
    }
  }
  return sum / (side * side);
}

}  // namespace fovasim
