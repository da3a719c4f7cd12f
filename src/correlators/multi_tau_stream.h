// The multi-tau correlation of every pixel of a stream of frames, fed in
// chunks of any size, with the curves of the frames so far available at any
// time. The tiled engine does the work; the tiles of a 16-bit stream that
// meet a count above what the tiles take go on through one MultiTauCorr
// engine per pixel, started from the tiles' state at the band where that
// happens. Both give the same accumulators, exactly, so the curves are
// those of a snap of the same frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "FOVA_SDK.h"
#include "correlators/multi_tau_tiles.h"
#include "memory.h"

namespace fova::multi_tau {

// Engines for pixels, released with their holder.
class EngineSet {
 public:
  EngineSet() = default;
  EngineSet(const EngineSet &) = delete;
  EngineSet &operator=(const EngineSet &) = delete;
  ~EngineSet();
  // False, holding none, when memory runs out.
  bool build(uint32_t count, int32_t n_channels);
  explicit operator bool() const { return static_cast<bool>(engines_); }
  CorrChannels &operator[](uint32_t i) const { return *engines_[i]; }

 private:
  CBuffer<CorrChannels *[]> engines_;
  uint32_t count_ = 0;
};

class Stream {
 public:
  Stream(int32_t n_channels, uint32_t pixels);
  bool ready() const { return ready_; }
  int32_t lags() const { return lags_; }
  uint64_t frames() const { return frames_; }
  // The bytes per value fixed by the first feed, 0 before it.
  uint32_t value_bytes() const { return value_bytes_; }

  // Takes n bytes of frames of value_bytes (1 or 2) per value, the same
  // for every call. False, taking nothing, when the first 2-byte chunk
  // cannot get the per-pixel engines.
  bool feed(const uint8_t *bytes, size_t n, uint32_t value_bytes);

  // tau (lags) and the normalised curves (pixels x lags) of the frames so
  // far, at least one; the state is left as it was.
  void curves(double lag_unit, double *tau, double *curves);

 private:
  bool prepare_engines();
  // Takes `count` whole frames; the tiles go their own ways, on the
  // analysis threads when a band is completed.
  void take_frames(const uint8_t *frames, size_t count);
  // The frames for one tile, which touches nothing of the other tiles.
  void take_tile_frames(uint32_t tile, const uint8_t *frames, size_t count);
  // Runs the tile's band, which has ended at `frames` frames.
  void end_tile_band(uint32_t tile, uint64_t frames);
  // The raw curves of one tile from the spare state.
  void finish_tile(uint32_t tile, double *curves);
  // Mask of tiles with only `tile` set, for the engine's calls.
  const bool *only(uint32_t tile) const { return masks_.get() + size_t{tile} * tiles_count_; }
  uint16_t value(const uint8_t *frame, uint32_t pixel) const;
  uint16_t largest_in_band(Tiles &tiles, uint32_t tile, uint32_t rows) const;
  // The lanes of `tile` of `tiles` after `samples` samples into engines
  // [first, first + tile width) of `engines`.
  void move_to_engines(Tiles &tiles, uint32_t tile, uint64_t samples, const EngineSet &engines,
                       uint32_t first);
  // The accumulators of engines [first, first + tile width) as the raw
  // curves of the pixels of `tile`.
  void copy_curves(const EngineSet &engines, uint32_t first, uint32_t tile, double *curves) const;
  void feed_rows(Tiles &tiles, uint32_t tile, uint32_t rows, const EngineSet &engines,
                 uint32_t first);
  uint32_t tile_width(uint32_t tile) const;

  int32_t channels_;
  int32_t lags_;
  uint32_t pixels_;
  uint32_t tiles_count_;
  uint32_t value_bytes_ = 0;
  size_t frame_bytes_ = 0;
  uint64_t frames_ = 0;
  uint32_t band_fill_ = 0;
  size_t partial_fill_ = 0;
  bool ready_ = false;
  Tiles tiles_;
  Tiles spare_;  // the copy that finishes the curves
  CBuffer<bool[]> tiled_;
  CBuffer<uint64_t[]> sums_;       // per pixel, of the bands run
  CBuffer<uint32_t[]> band_sums_;  // per pixel, of the band being filled
  CBuffer<uint8_t[]> partial_;
  CBuffer<bool[]> masks_;  // tiles x tiles, see only()
  // Only for 16-bit streams: one engine per pixel, one per lane of a tile
  // for the curves, and a tile's state lane by lane.
  EngineSet engines_;
  EngineSet spare_engines_;
  CBuffer<double[]> lane_blocks_;
  CBuffer<double[]> lane_g_;
  // The tile moved to engines, one at a time: lane_blocks_, lane_g_ and
  // spare_engines_ serve one tile at once.
  std::mutex moving_;
};

}  // namespace fova::multi_tau
