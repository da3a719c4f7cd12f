// The camera design: decodes the settings on its wire-ins, runs the
// acquisitions that edges of the control word start and stop, records frames
// into the camera memory and answers the status word and the data pipes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "frame_settings.h"
#include "last_bytes.h"
#include "memory.h"
#include "module_config.h"
#include "recording.h"

namespace fovasim {

// Whether a pipe read can be served: now, at a known time, or never.
struct Readiness {
  enum Kind { ready, later, never } kind = never;
  int64_t at_ns = 0;
};

class Camera {
 public:
  explicit Camera(const ModuleConfig &config) : config_(config) {}

  // The state after the design has been loaded.
  void boot();

  // Records the frames completed up to `now` into the memory; every access
  // syncs first, so the memory is exact at the moment of each call.
  void sync(int64_t now);

  void on_update(const WireIns &before, const WireIns &after, int64_t now);
  void on_trigger(int bit, const WireIns &w, int64_t now);
  void write_background(std::span<const uint8_t> data) { background_upload_.write(data); }

  uint16_t wire_out(int ep, const WireIns &w) const;

  Readiness frames_ready(uint64_t length, int64_t now);
  void read_frames(std::span<uint8_t> out) { memory_.read(out); }
  Readiness live_ready(int64_t now) const;
  void read_live(std::span<uint8_t> out, int64_t now);
  void read_statistics(std::span<uint8_t> out, const WireIns &w, int64_t now);

  const CameraControls &controls() const { return controls_; }
  uint64_t frames_recorded() const { return frames_recorded_; }
  uint64_t frames_lost() const { return frames_lost_; }
  uint64_t memory_bytes() const { return memory_.bytes(); }
  uint32_t startup_pulses() const { return startup_pulses_; }

 private:
  void start(const WireIns &w, int64_t now);
  void ram_reset(int64_t now);

  const ModuleConfig &config_;
  CameraControls controls_;
  LastBytes<2 * fova::geom::max_pixels> background_upload_;
  FrameMemory memory_;
  std::shared_ptr<Recording> recording_;  // the latest acquisition
  uint64_t acquisitions_ = 0;
  uint64_t frames_recorded_ = 0;
  uint64_t frames_lost_ = 0;
  bool memory_full_ = false;
  uint32_t startup_pulses_ = 0;
  // The last live frame delivered, kept so repeated reads of the same frame
  // return the same bytes.
  uint64_t live_index_ = 0;
  std::vector<uint16_t> live_values_;
};

}  // namespace fovasim
