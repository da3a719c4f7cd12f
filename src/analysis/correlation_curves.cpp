#include "analysis/correlation_curves.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "correlators/multi_tau_tiles.h"
#include "memory.h"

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

}  // namespace

void multi_tau_curves(const CurveInputs &in, CorrChannels &engine, CorrIm &image) {
  const SnapFrames &snap = in.snap;
  CorrChannels_Clear(&engine);
  const uint32_t tiles = (snap.pixels + tile_pixels - 1) / tile_pixels;
  static_assert(tile_pixels == multi_tau::tile_lanes);
  multi_tau::Tiles engines(engine.n_channels, snap.pixels);
  const auto use_tiles = zeroed<bool[]>(tiles);
  const auto largest = zeroed<uint16_t[]>(tiles);
  bool any = false;
  if (engines.ready() && use_tiles && largest) {
    // 8-bit values always fit the tiles; 16-bit ones are looked at first.
    if (snap.value_bytes == 2) largest_values(snap, largest.get());
    for (uint32_t t = 0; t < tiles; ++t) {
      use_tiles[t] = largest[t] <= multi_tau::tile_sample_limit;
      any = any || use_tiles[t];
    }
  }
  if (any) {
    engines.correlate({snap.values, snap.frame_bytes(), snap.value_bytes, snap.pixels}, snap.frames,
                      use_tiles.get(), image.curves);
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

bool fft_curves(const CurveInputs &in, uint32_t frames, CorrIm &image) {
  const auto n = static_cast<size_t>(frames);
  const CBuffer<double[]> work = zeroed<double[]>(2 * n);
  if (!work) return false;
  const CBuffer<uint16_t[]> series = zeroed<uint16_t[]>(size_t{tile_pixels} * n);
  double *const x = work.get();
  double *const r = x + n;
  const SnapFrames &snap = in.snap;
  for (uint32_t first = 0; first < snap.pixels; first += tile_pixels) {
    const uint32_t width = std::min(tile_pixels, snap.pixels - first);
    if (series) gather_series(snap, first, width, frames, series.get());
    for (uint32_t k = 0; k < width; ++k) {
      const uint32_t p = first + k;
      const double m = in.mean[p];
      if (m == 0.0)
        std::puts("(WARNING) FOVA_Correlation_Img: overflow in the autocorrelation function!");
      if (series) {
        const uint16_t *s = series.get() + size_t{k} * n;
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
  for (int32_t j = 0; j < image.n_lags; ++j) image.tau[j] = in.lag_unit * j;
  return true;
}

}  // namespace fova
