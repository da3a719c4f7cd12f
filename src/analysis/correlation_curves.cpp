#include "analysis/correlation_curves.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "correlators/multi_tau_tiles.h"
#include "memory.h"
#include "messages/messages.h"
#include "threads/workers.h"

namespace fova {
namespace {

size_t curve_at(const CorrIm &image, uint32_t pixel) {
  return size_t{pixel} * static_cast<size_t>(image.n_lags);
}

// Turns accumulators into the pixel's curve in place, through the engine's
// own normalisation, and leaves the engine's G zero again.
void normalise(const CurveInputs &in, CorrChannels &engine, CorrIm &image, uint32_t pixel) {
  const size_t lags = static_cast<size_t>(image.n_lags);
  double *curve = image.curves + curve_at(image, pixel);
  const double m = in.mean[pixel];
  std::copy(curve, curve + lags, engine.G);
  NormalizeG(&engine, image.tau, in.snap.frames, m * m, in.lag_unit);
  std::copy(engine.G, engine.G + lags, curve);
  std::fill(engine.G, engine.G + lags, 0.0);
}

// One pixel through the engine, the samples given by `sample(f)`.
template <typename Sample>
void feed_pixel(const CurveInputs &in, CorrChannels &engine, CorrIm &image, uint32_t pixel,
                Sample sample) {
  for (uint32_t f = 0; f < in.snap.frames; ++f) MultiTauCorr(sample(f), &engine);
  const double m = in.mean[pixel];
  NormalizeG(&engine, image.tau, in.snap.frames, m * m, in.lag_unit);
  std::copy(engine.G, engine.G + image.n_lags, image.curves + curve_at(image, pixel));
  CorrChannels_Clear(&engine);
}

// The tiles with use_tile set through the tiled engine on the analysis
// threads, a tile per job: a tile's curves depend on its own pixels only.
// Each thread has the engine's state for one tile; a thread without memory
// for it takes no tile, and use_tile is cleared for the tiles no thread
// could run, which then go the way of the bright ones.
void tiled_curves(const CurveInputs &in, int32_t n_channels, bool *use_tile, CorrIm &image) {
  const SnapFrames &snap = in.snap;
  const uint32_t tiles = (snap.pixels + tile_pixels - 1) / tile_pixels;
  const auto done = zeroed<bool[]>(tiles);
  if (!done) {
    std::fill(use_tile, use_tile + tiles, false);
    return;
  }
  threads::Jobs jobs(tiles);
  threads::run(threads::threads_for(tiles), [&] {
    multi_tau::Tiles whole(n_channels, tile_pixels);
    if (!whole.ready()) return;
    const bool one_tile = true;
    for (uint32_t t; jobs.take(t);) {
      if (!use_tile[t]) continue;
      const uint32_t first = t * tile_pixels;
      const uint32_t width = std::min(tile_pixels, snap.pixels - first);
      const multi_tau::Interleaved series{snap.at(0, first), snap.frame_bytes(), snap.value_bytes,
                                          width};
      double *g = image.curves + curve_at(image, first);
      if (width == tile_pixels) {
        whole.correlate(series, snap.frames, &one_tile, g);
        done[t] = true;
        continue;
      }
      // A sub-array's last tile may be narrower.
      multi_tau::Tiles narrow(n_channels, width);
      if (!narrow.ready()) continue;
      narrow.correlate(series, snap.frames, &one_tile, g);
      done[t] = true;
    }
  });
  for (uint32_t t = 0; t < tiles; ++t) use_tile[t] = use_tile[t] && done[t];
}

}  // namespace

void multi_tau_curves(const CurveInputs &in, CorrChannels &engine, CorrIm &image) {
  const SnapFrames &snap = in.snap;
  CorrChannels_Clear(&engine);
  const uint32_t tiles = (snap.pixels + tile_pixels - 1) / tile_pixels;
  static_assert(tile_pixels == multi_tau::tile_lanes);
  const auto use_tiles = zeroed<bool[]>(tiles);
  const auto largest = zeroed<uint16_t[]>(tiles);
  if (use_tiles && largest) {
    // 8-bit values always fit the tiles; 16-bit ones are looked at first.
    if (snap.value_bytes == 2) largest_values(snap, largest.get());
    for (uint32_t t = 0; t < tiles; ++t) use_tiles[t] = largest[t] <= multi_tau::tile_sample_limit;
    tiled_curves(in, engine.n_channels, use_tiles.get(), image);
  }
  // Series too bright for the tiles run through the engine from a gathered
  // copy, taken only when such a tile turns up.
  CBuffer<uint16_t[]> series;
  bool series_tried = false;
  for (uint32_t t = 0; t < tiles; ++t) {
    const uint32_t first = t * tile_pixels;
    const uint32_t width = std::min(tile_pixels, snap.pixels - first);
    if (use_tiles && use_tiles[t]) {
      for (uint32_t k = 0; k < width; ++k) normalise(in, engine, image, first + k);
      continue;
    }
    if (!series_tried) {
      series = zeroed<uint16_t[]>(size_t{tile_pixels} * snap.frames);
      series_tried = true;
    }
    if (series) {
      gather_series(snap, first, width, snap.frames, series.get());
      for (uint32_t k = 0; k < width; ++k) {
        const uint16_t *s = series.get() + size_t{k} * snap.frames;
        feed_pixel(in, engine, image, first + k, [s](uint32_t f) { return s[f]; });
      }
    } else {
      for (uint32_t k = 0; k < width; ++k) {
        const uint32_t p = first + k;
        feed_pixel(in, engine, image, p, [&snap, p](uint32_t f) { return snap.value(f, p); });
      }
    }
  }
}

namespace {

// The FFT curves of the pixels of tile `tile` through the work array x, r
// of 2 x frames doubles, the series gathered into `series` when there is one.
void fft_tile(const CurveInputs &in, uint32_t frames, uint32_t tile, double *x, uint16_t *series,
              CorrIm &image) {
  const auto n = static_cast<size_t>(frames);
  double *const r = x + n;
  const SnapFrames &snap = in.snap;
  const uint32_t first = tile * tile_pixels;
  const uint32_t width = std::min(tile_pixels, snap.pixels - first);
  if (series) gather_series(snap, first, width, frames, series);
  for (uint32_t k = 0; k < width; ++k) {
    const uint32_t p = first + k;
    const double m = in.mean[p];
    if (series) {
      const uint16_t *s = series + size_t{k} * n;
      std::copy(s, s + n, x);
    } else {
      for (uint32_t f = 0; f < frames; ++f) x[f] = snap.value(f, p);
    }
    correl(x, static_cast<int32_t>(frames), r);
    // A zero mean makes the factor infinite and the curve not a number.
    const double factor = 1.0 / (m * m * static_cast<double>(frames));
    double *curve = image.curves + curve_at(image, p);
    for (int32_t j = 0; j < image.n_lags; ++j) curve[j] = r[j] * factor;
  }
}

}  // namespace

bool fft_curves(const CurveInputs &in, uint32_t frames, CorrIm &image) {
  const auto n = static_cast<size_t>(frames);
  // The caller's thread must have its work array; other threads go without
  // when theirs cannot be had.
  CBuffer<double[]> work = zeroed<double[]>(2 * n);
  if (!work) return false;
  const SnapFrames &snap = in.snap;
  // The warnings come in pixel order, whichever thread meets the pixel.
  for (uint32_t p = 0; p < snap.pixels; ++p) {
    if (in.mean[p] == 0.0)
      fova::messages::put_line(
          "(WARNING) FOVA_Correlation_Img: overflow in the autocorrelation function!");
  }
  const uint32_t tiles = (snap.pixels + tile_pixels - 1) / tile_pixels;
  threads::Jobs jobs(tiles);
  std::atomic<bool> caller_taken{false};
  threads::run(threads::threads_for(tiles), [&] {
    CBuffer<double[]> own;
    double *x = nullptr;
    if (!caller_taken.exchange(true)) {
      x = work.get();
    } else {
      own = zeroed<double[]>(2 * n);
      if (!own) return;
      x = own.get();
    }
    const CBuffer<uint16_t[]> series = zeroed<uint16_t[]>(size_t{tile_pixels} * n);
    for (uint32_t t; jobs.take(t);) fft_tile(in, frames, t, x, series.get(), image);
  });
  for (int32_t j = 0; j < image.n_lags; ++j) image.tau[j] = in.lag_unit * j;
  return true;
}

}  // namespace fova
