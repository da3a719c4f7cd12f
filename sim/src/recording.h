// One acquisition of the camera, from the falling edge of the hold bit that
// started it: its mode, its settings as they were at the start, and when its
// frames complete.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "frame_settings.h"
#include "photons.h"
#include "scene.h"

namespace fovasim {

enum class Mode { snap, continuous, live };

class Recording {
 public:
  Recording(uint64_t number, Mode mode, const FrameSettings &settings, const Scene &scene,
            uint64_t seed, int64_t start_ns, uint64_t limit);

  uint64_t number() const { return number_; }
  Mode mode() const { return mode_; }
  const FrameSettings &settings() const { return settings_; }
  uint32_t frame_bytes() const { return settings_.frame_bytes(); }
  int64_t start_ns() const { return start_ns_; }
  int64_t period_ns() const { return period_ns_; }
  // Frames this acquisition records at most (a snap's total, else unlimited).
  uint64_t limit() const { return limit_; }
  bool held() const { return held_; }

  void hold(int64_t now);
  // Frames complete at `now`: frame k completes at start + (k + 1) * period,
  // and none after the hold or beyond the limit.
  uint64_t completed(int64_t now) const;
  // When `count` frames will be complete.
  int64_t complete_at(uint64_t count) const {
    return start_ns_ + static_cast<int64_t>(count) * period_ns_;
  }

  // Frames already taken into account by the camera memory.
  uint64_t synced = 0;

  // Separate sources for the memory, the live image and the statistics, so
  // each consumer evolves the blinking emitters in its own frame order.
  FrameSource &memory_source() { return source(memory_); }
  FrameSource &live_source() { return source(live_); }
  FrameSource &statistics_source() { return source(statistics_); }

 private:
  FrameSource &source(std::unique_ptr<FrameSource> &slot);

  uint64_t number_;
  Mode mode_;
  FrameSettings settings_;
  Scene scene_;
  uint64_t seed_;
  int64_t start_ns_;
  int64_t period_ns_;
  uint64_t limit_;
  bool held_ = false;
  int64_t held_ns_ = 0;
  std::unique_ptr<FrameSource> memory_, live_, statistics_;
};

inline constexpr uint64_t unlimited_frames = std::numeric_limits<uint64_t>::max();

}  // namespace fovasim
