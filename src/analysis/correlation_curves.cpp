#include "analysis/correlation_curves.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <tuple>

#include "analysis/frame_sums.h"
#include "correlators/multi_tau_engine.h"
#include "correlators/multi_tau_segments.h"
#include "correlators/multi_tau_tiles.h"
#include "memory.h"
#include "messages/messages.h"
#include "protocol/endpoints.h"
#include "threads/workers.h"

namespace fova {
namespace {

size_t curve_at(const CorrIm &image, uint32_t pixel) {
  return size_t{pixel} * static_cast<size_t>(image.n_lags);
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

// How the tiles are shared out: jobs of a tile over `part_frames`
// consecutive frames (the last part what is left). A tile alone keeps its
// engine's state in the core's own caches; frames read whole would not
// (measured: two threads on whole frames took longer than one). When the
// tiles are too few to keep every thread busy to the end, about eight jobs
// a thread so that a thread the system holds up delays the last job
// little, the frames are cut into parts too, each at least twice the
// samples before it that it reads again for its blocks.
struct Split {
  uint32_t parts, part_frames;
};

Split split_for(uint32_t tiles, uint32_t frames, int32_t n_channels) {
  const uint32_t threads = threads::thread_count();
  if (threads == 1 || tiles == 0) return {1, frames};
  const uint64_t wanted = 8 * uint64_t{threads};
  const uint64_t align = multi_tau::Tiles::part_alignment(n_channels);
  const uint64_t shortest = std::max(align, 2 * multi_tau::Tiles::part_history(n_channels));
  uint64_t parts = std::clamp<uint64_t>(frames / shortest, 1, (wanted + tiles - 1) / tiles);
  const uint64_t part_frames = (frames / parts + align - 1) / align * align;
  parts = (frames + part_frames - 1) / part_frames;
  return {static_cast<uint32_t>(parts), static_cast<uint32_t>(part_frames)};
}

// The pixels the jobs take at a time: the tiles; or for the segmented
// engine, when every tile goes through it and every row of 8-bit samples
// starts alike within a line, the pixels between the line boundaries of
// the buffer, so that a job reads each line it touches whole and no line
// is read by two jobs.
struct Span {
  uint32_t first, width;
};
struct Spans {
  // The tiles of the sensor, and one more when they are cut at the lines.
  std::array<Span, geom::max_pixels / tile_pixels + 1> span;
  uint32_t count;
};

Spans spans_for(const SnapFrames &snap, uint32_t tiles, bool segmented) {
  constexpr size_t line = 64;
  static_assert(tile_pixels == line);
  Spans spans{};
  const auto start = reinterpret_cast<uintptr_t>(snap.at(0, 0));
  if (segmented && snap.value_bytes == 1 && snap.frame_bytes() % line == 0 && snap.pixels > line) {
    const auto lead = static_cast<uint32_t>((line - start % line) % line);
    if (lead > 0) spans.span[spans.count++] = {0, lead};
    for (uint32_t first = lead; first < snap.pixels; first += tile_pixels) {
      spans.span[spans.count++] = {first, std::min(tile_pixels, snap.pixels - first)};
    }
    return spans;
  }
  for (uint32_t t = 0; t < tiles; ++t) {
    spans.span[spans.count++] = {t * tile_pixels,
                                 std::min(tile_pixels, snap.pixels - t * tile_pixels)};
  }
  return spans;
}

// The tiles with use_tile set through the tiled engine on the analysis
// threads (split_for): a tile's curves depend on its own pixels only, and
// the accumulators of the parts of its frames are integers below 2^53, so
// they add up exactly in any order: each job adds its part into the curves
// (zero to begin with) under its tile's lock. Each thread has the engine's
// state for one tile; a thread without memory for it takes no job, and
// use_tile is cleared for the tiles of the jobs no thread could run, which
// then go the way of the bright ones (their curves are written afresh).
// True when every tile went through the segmented engine, which then left
// each pixel's sum of samples in `sums` (zero to begin with).
bool tiled_curves(const CurveInputs &in, int32_t n_channels, bool *use_tile, CorrIm &image,
                  uint64_t *sums) {
  const SnapFrames &snap = in.snap;
  const uint32_t tiles = (snap.pixels + tile_pixels - 1) / tile_pixels;
  const multi_tau::TilePath path = multi_tau::best_tile_path();
  const bool segmented = multi_tau::segments_for(path);
  // A sub-array is never wider than the sensor.
  if (tiles > geom::max_pixels / tile_pixels) {
    std::fill(use_tile, use_tile + tiles, false);
    return false;
  }
  const Spans spans = spans_for(snap, tiles, segmented);
  const Split split = split_for(spans.count, snap.frames, n_channels);
  const auto lags = static_cast<size_t>(image.n_lags);
  const uint32_t job_count = spans.count * split.parts;
  const auto done = zeroed<bool[]>(job_count);
  if (!done) {
    std::fill(use_tile, use_tile + tiles, false);
    return false;
  }
  std::array<std::mutex, std::tuple_size_v<decltype(Spans::span)>> locks;
  // Each thread takes jobs until none is left: `engine(series, from, to,
  // g, part_sums)` runs one into the thread's own g and part_sums and says
  // whether it could.
  threads::Jobs jobs(job_count);
  const auto take_jobs = [&](auto &&engine) {
    const auto g = zeroed<double[]>(size_t{tile_pixels} * lags);
    uint64_t part_sums[tile_pixels];
    if (!g) return;
    for (uint32_t job; jobs.take(job);) {
      const uint32_t t = job / split.parts, part = job % split.parts;
      const Span span = spans.span[t];
      if (!use_tile[span.first / tile_pixels]) continue;
      const uint32_t first = span.first, width = span.width;
      const multi_tau::Interleaved series{snap.at(0, first), snap.frame_bytes(), snap.value_bytes,
                                          width};
      const uint64_t from = uint64_t{part} * split.part_frames;
      const uint64_t to = std::min<uint64_t>(snap.frames, from + split.part_frames);
      done[job] = engine(series, from, to, g.get(), part_sums);
      if (!done[job]) continue;
      const std::lock_guard<std::mutex> lock(locks[t]);
      double *curves = image.curves + curve_at(image, first);
      for (size_t i = 0; i < width * lags; ++i) curves[i] += g[i];
      for (uint32_t k = 0; k < width; ++k) sums[first + k] += part_sums[k];
    }
  };
  bool summed = false;
  if (segmented) {
    summed = true;
    threads::run(threads::threads_for(job_count), [&] {
      multi_tau::Segments segments(n_channels, path);
      if (!segments.ready()) return;
      take_jobs([&](const multi_tau::Interleaved &series, uint64_t from, uint64_t to, double *g,
                    uint64_t *part_sums) {
        segments.correlate_part(series, from, to, g, part_sums);
        return true;
      });
    });
  } else {
    threads::run(threads::threads_for(job_count), [&] {
      multi_tau::Tiles whole(n_channels, tile_pixels);
      if (!whole.ready()) return;
      const bool one_tile = true;
      take_jobs([&](const multi_tau::Interleaved &series, uint64_t from, uint64_t to, double *g,
                    uint64_t *part_sums) {
        std::fill(part_sums, part_sums + tile_pixels, uint64_t{0});
        if (series.lanes == tile_pixels)
          return whole.correlate_part(series, from, to, &one_tile, g);
        // A sub-array's last tile may be narrower.
        multi_tau::Tiles narrow(n_channels, series.lanes);
        return narrow.ready() && narrow.correlate_part(series, from, to, &one_tile, g);
      });
    });
  }
  // A span with a part not done leaves every tile it touches to the
  // per-pixel path.
  for (uint32_t t = 0; t < spans.count; ++t) {
    const bool *parts = done.get() + size_t{t} * split.parts;
    if (std::all_of(parts, parts + split.parts, [](bool ran) { return ran; })) continue;
    const Span span = spans.span[t];
    const uint32_t last = (span.first + span.width - 1) / tile_pixels;
    for (uint32_t tile = span.first / tile_pixels; tile <= last; ++tile) use_tile[tile] = false;
  }
  return summed && std::all_of(use_tile, use_tile + tiles, [](bool used) { return used; });
}

// The accumulators of the tiles with use_tile set into curves in place, on
// the analysis threads, tile by tile, as NormalizeG makes them (the same
// function); then the lag axis once.
void normalise_tiles(const CurveInputs &in, int32_t n_channels, const bool *use_tile,
                     uint32_t tiles, CorrIm &image) {
  constexpr int32_t most_lags = multi_tau::lag_count(multi_tau::max_channels);
  const SnapFrames &snap = in.snap;
  const uint64_t samples = uint64_t{snap.frames - 1u} + 1;  // as NormalizeG counts them
  threads::Jobs jobs(tiles);
  threads::run(threads::threads_for(tiles), [&] {
    double tau[most_lags];
    for (uint32_t t; jobs.take(t);) {
      if (!use_tile[t]) continue;
      const uint32_t first = t * tile_pixels;
      for (uint32_t p = first; p < std::min(snap.pixels, first + tile_pixels); ++p) {
        const double m = in.mean[p];
        multi_tau::normalize(image.curves + curve_at(image, p), tau, n_channels, samples, m * m,
                             in.lag_unit);
      }
    }
  });
  if (std::none_of(use_tile, use_tile + tiles, [](bool used) { return used; })) return;
  double g[most_lags] = {};
  multi_tau::normalize(g, image.tau, n_channels, samples, 1.0, in.lag_unit);
}

}  // namespace

void multi_tau_curves(const CurveInputs &in, CorrChannels &engine, CorrIm &image) {
  const SnapFrames &snap = in.snap;
  CorrChannels_Clear(&engine);
  const uint32_t tiles = (snap.pixels + tile_pixels - 1) / tile_pixels;
  static_assert(tile_pixels == multi_tau::tile_lanes);
  const auto use_tiles = zeroed<bool[]>(tiles);
  const auto largest = zeroed<uint16_t[]>(tiles);
  const auto sums = zeroed<uint64_t[]>(snap.pixels);
  bool summed = false;
  if (use_tiles && largest && sums) {
    // 8-bit values always fit the tiles; 16-bit ones are looked at first.
    if (snap.value_bytes == 2) largest_values(snap, largest.get());
    for (uint32_t t = 0; t < tiles; ++t) use_tiles[t] = largest[t] <= multi_tau::tile_sample_limit;
    summed = tiled_curves(in, engine.n_channels, use_tiles.get(), image, sums.get());
    if (summed) {
      for (uint32_t p = 0; p < snap.pixels; ++p) {
        in.mean[p] = static_cast<double>(sums[p]) * in.mean_scale;
      }
    }
  }
  if (!summed) mean_image(snap, in.mean_scale, in.mean);
  if (use_tiles) normalise_tiles(in, engine.n_channels, use_tiles.get(), tiles, image);
  // Series too bright for the tiles run through the engine from a gathered
  // copy, taken only when such a tile turns up.
  CBuffer<uint16_t[]> series;
  bool series_tried = false;
  for (uint32_t t = 0; t < tiles; ++t) {
    const uint32_t first = t * tile_pixels;
    const uint32_t width = std::min(tile_pixels, snap.pixels - first);
    if (use_tiles && use_tiles[t]) continue;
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
  mean_image(in.snap, in.mean_scale, in.mean);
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
