// Counts of images and snaps: the frames held in the acquisition buffer and
// the summaries the commands print.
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

// The frames of the last snap as they lie in the acquisition buffer: byte 0
// the bits per pixel, the frames from byte 1.
class SnapFrames {
 public:
  explicit SnapFrames(FOVA_Camera *camera);

  int bits() const { return bits_; }
  uint32_t frames() const { return frames_; }
  int pixels() const { return pixels_; }
  // Count of pixel `p` in frame `f`, both from 0.
  uint16_t value(uint32_t f, int p) const;
  // Over every pixel of every frame.
  Stats stats() const;

 private:
  const uint8_t *data_ = nullptr;
  int bits_ = 8;
  uint32_t frames_ = 0;
  int pixels_ = 0;
};

}  // namespace fova::cli
