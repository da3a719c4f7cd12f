// Frames of photon counts: one source per acquisition and consumer. A frame's
// counts depend only on the seed, the acquisition number, the frame index and
// the settings (for the blinking scene also on the emitter states, which a
// source evolves in frame order), so frames are generated when they are read
// and never stored.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "frame_settings.h"
#include "rng.h"
#include "sampler.h"
#include "scene.h"

namespace fovasim {

// Mean raw count of one pixel in one image: the detector sees the gated
// light at its dead-time-limited rate r / (1 + r tau) for the whole exposure
// of every integrated camera frame.
double mean_count(double rate, const FrameSettings &settings);

class FrameSource {
 public:
  FrameSource(const FrameSettings &settings, const Scene &scene, uint64_t seed,
              uint64_t acquisition);
  // The pixels' samplers point into the tables: not to be copied.
  FrameSource(const FrameSource &) = delete;
  FrameSource &operator=(const FrameSource &) = delete;

  const FrameSettings &settings() const { return settings_; }

  // Frame `index` as it travels on the frames pipe: frame_bytes() bytes of
  // 8-bit or little-endian 16-bit values in delivery order; the stamp scene
  // puts the index in the first 4 bytes.
  void render(uint64_t index, std::span<uint8_t> out);
  // The same frame as pixel values; `stamp` puts the stamp scene's index in
  // the first two values (the same 4 bytes, little-endian).
  void render_values(uint64_t index, std::span<uint16_t> out, bool stamp);

 private:
  void advance_emitters(uint64_t index);
  template <typename Store>
  void generate(uint64_t index, Store store);
  // What the camera makes of raw count `v` of pixel `p`: dead-time
  // correction first, then the background subtracted, floored at 0.
  uint16_t deliver(uint32_t p, uint16_t v) const {
    if (settings_.dead_time_correction) v = correction_.apply(v);
    if (settings_.background_subtraction) {
      const uint16_t b = settings_.background[p];
      v = v > b ? static_cast<uint16_t>(v - b) : uint16_t{0};
    }
    return v;
  }

  FrameSettings settings_;
  Scene scene_;
  uint64_t seed_;
  uint64_t acquisition_;
  CountMap correction_;

  std::vector<CountTable> tables_;  // one per distinct mean
  std::vector<double> table_means_;
  std::vector<CountTable::Sampler> high_, low_;  // of each pixel (low: blinking only)
  bool one_table_ = false;                       // every pixel shares tables_[0]

  // Blinking: the state of every emitter at frame emitter_frame_.
  std::vector<uint8_t> on_;
  uint64_t emitter_frame_ = 0;
  bool emitters_started_ = false;
};

}  // namespace fovasim
