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

// Bits per pixel of the last snap: 8 or 16.
int snap_bits(FOVA_Camera *camera);

}  // namespace fova::cli
