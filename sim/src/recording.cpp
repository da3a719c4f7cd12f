/*
 * Derives the number of finished frames from the clock alone, stopped by the first hold, and
 * builds each consumer's frame source when first asked.
 */
#include "recording.h"

#include <algorithm>

namespace fovasim {

Recording::Recording(uint64_t number, Mode mode, const FrameSettings &settings, const Scene &scene,
                     uint64_t seed, int64_t start_ns, uint64_t limit)
    : number_(number),
      mode_(mode),
      settings_(settings),
      scene_(scene),
      seed_(seed),
      start_ns_(start_ns),
      period_ns_(settings.period_ns()),
      limit_(limit) {}

void Recording::hold(int64_t now) {
  // A later hold must not move the end, or more frames would appear.
  if (held_) return;
  held_ = true;
  held_ns_ = now;
}

uint64_t Recording::completed(int64_t now) const {
  const int64_t end = held_ ? std::min(now, held_ns_) : now;
  // Also keeps a negative difference from turning into a huge unsigned count.
  if (end <= start_ns_) return 0;
  // Division drops the unfinished frame: 35 ns at a 10 ns period gives 3.
  return std::min(static_cast<uint64_t>((end - start_ns_) / period_ns_), limit_);
}

FrameSource &Recording::source(std::unique_ptr<FrameSource> &slot) {
  // Built on first use: a source tabulates every pixel's distribution.
  if (!slot) slot = std::make_unique<FrameSource>(settings_, scene_, seed_, number_);
  return *slot;
}

}  // namespace fovasim
