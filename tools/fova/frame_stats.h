// Counts of images and snaps: the summaries the commands print.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "FOVA_SDK.h"

namespace fova::cli {

struct Stats {
  double mean = 0.0;
  double min = 0.0;
  double max = 0.0;
};

Stats stats_of(std::span<const uint16_t> values);
Stats stats_of(std::span<const double> values);

// Over every pixel of every frame of the last snap, read frame by frame
// through the SDK.
Stats snap_stats(FOVA_Camera *camera);

// How many values of the last snap reach `limit` counts, and in how many
// pixels.
struct Saturation {
  uint64_t values = 0;     // pixel values in the snap
  uint64_t saturated = 0;  // of them at or above the limit
  uint32_t pixels = 0;
  uint32_t pixels_hit = 0;  // pixels with at least one saturated value

  double fraction() const { return values > 0 ? static_cast<double>(saturated) / values : 0.0; }
};

Saturation snap_saturation(FOVA_Camera *camera, double limit);

// Bits per pixel of the last snap: 8 or 16.
int snap_bits(FOVA_Camera *camera);

}  // namespace fova::cli
