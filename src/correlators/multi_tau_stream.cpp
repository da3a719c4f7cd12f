// The stream correlator: frames into the tiles' band, bands through the
// tiles, and the curves from a finished copy of the state.
#include "correlators/multi_tau_stream.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "correlators/multi_tau_engine.h"
#include "protocol/frame_layout.h"
#include "threads/workers.h"

namespace fova::multi_tau {

// Walks count_ slots without a null check per slot: build() sets engines_ and count_ only once all
// the engines exist.
EngineSet::~EngineSet() {
  if (!engines_) return;
  for (uint32_t i = 0; i < count_; ++i) DestrCorrChannels(engines_[i]);
}

// Works on a local array and hands it over only when complete, so a failed build leaves engines_
// and count_ as they were. The array starts zeroed, so slots the loop never reached are null when
// the failure path passes them on.
bool EngineSet::build(uint32_t count, int32_t n_channels) {
  auto engines = zeroed<CorrChannels *[]>(count);
  bool complete = static_cast<bool>(engines);
  for (uint32_t i = 0; complete && i < count; ++i) {
    engines[i] = ConstrCorrChannels(n_channels);
    complete = CheckMemCorrChannels(engines[i]) != 0;
  }
  if (!complete) {
    for (uint32_t i = 0; engines && i < count; ++i) DestrCorrChannels(engines[i]);
    return false;
  }
  engines_ = std::move(engines);
  count_ = count;
  return true;
}

Stream::Stream(int32_t n_channels, uint32_t pixels)
    : channels_(n_channels),
      lags_(lag_count(n_channels)),
      pixels_(pixels),
      tiles_count_((pixels + tile_lanes - 1) / tile_lanes),
      tiles_(n_channels, pixels),
      spare_(n_channels, pixels) {
  tiled_ = zeroed<bool[]>(tiles_count_);
  sums_ = zeroed<uint64_t[]>(pixels);
  band_sums_ = zeroed<uint32_t[]>(pixels);
  // Room for two bytes per pixel, since the value width is not known until the first feed.
  partial_ = zeroed<uint8_t[]>(size_t{2} * pixels);
  masks_ = zeroed<bool[]>(size_t{tiles_count_} * tiles_count_);
  ready_ = tiles_.ready() && spare_.ready() && tiled_ && sums_ && band_sums_ && partial_ && masks_;
  if (!ready_) return;
  std::fill(tiled_.get(), tiled_.get() + tiles_count_, true);
  // Row t of this square table has only entry t set, so only(t) can hand out a ready mask that
  // threads read without writing.
  for (uint32_t t = 0; t < tiles_count_; ++t) masks_[size_t{t} * tiles_count_ + t] = true;
}

namespace {

using layout::read_le16;

// sums[p] += value p of the frame. A band's sums of 16-bit values fit 32 bits.
void add_frame(uint32_t *sums, const uint8_t *frame, uint32_t pixels, uint32_t value_bytes) {
  uint32_t p = 0;
  if (value_bytes == 2) {
    for (; p < pixels; ++p) sums[p] += read_le16(frame + 2 * size_t{p});
    return;
  }
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  // Sixteen bytes at a time, widened with zeros to 16 and then 32 bits and added to four vectors
  // of sums.
  for (; p + 16 <= pixels; p += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(frame + p));
    const __m128i low = _mm_unpacklo_epi8(x, zero), high = _mm_unpackhi_epi8(x, zero);
    const __m128i words[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                              _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
    for (int k = 0; k < 4; ++k) {
      auto *at = reinterpret_cast<__m128i *>(sums + p + 4 * k);
      _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), words[k]));
    }
  }
#endif
  // The last pixels % 16 values, or the whole width in a build without SSE2.
  for (; p < pixels; ++p) sums[p] += frame[p];
}

}  // namespace

uint32_t Stream::tile_width(uint32_t tile) const {
  // The last tile may be partly filled. The tile count is rounded up from the pixels, so the
  // difference is at least 1 for a valid tile.
  return std::min(tile_lanes, pixels_ - tile * tile_lanes);
}

uint16_t Stream::value(const uint8_t *frame, uint32_t pixel) const {
  return value_bytes_ == 1 ? frame[pixel] : read_le16(frame + 2 * size_t{pixel});
}

void Stream::copy_curves(const EngineSet &engines, uint32_t first, uint32_t tile,
                         double *curves) const {
  const auto lags = static_cast<size_t>(lags_);
  const uint32_t at = tile * tile_lanes;
  for (uint32_t k = 0; k < tile_width(tile); ++k) {
    // Engine and pixel indices are separate because the spare engines start at 0 whatever the
    // tile, while the stream's own engines are indexed by pixel.
    const CorrChannels &engine = engines[first + k];
    std::copy(engine.G, engine.G + lags, curves + (at + k) * lags);
  }
}

// Only 16-bit streams may carry counts the tiles do not take; the engines
// they need are had before the first byte is taken, so that no later chunk
// can fail.
bool Stream::prepare_engines() {
  const size_t lanes = tile_lanes;
  lane_blocks_ = zeroed<double[]>(lanes * static_cast<size_t>(channels_) * tail_history);
  lane_g_ = zeroed<double[]>(lanes * static_cast<size_t>(lags_));
  if (lane_blocks_ && lane_g_ && engines_.build(pixels_, channels_) &&
      spare_engines_.build(tile_lanes, channels_)) {
    return true;
  }
  lane_blocks_.reset();
  lane_g_.reset();
  return false;
}

bool Stream::feed(const uint8_t *bytes, size_t n, uint32_t value_bytes) {
  if (value_bytes_ == 0) {
    // This comes before value_bytes_ is set, so on failure the width is still open and no byte has
    // been consumed.
    if (value_bytes == 2 && !prepare_engines()) return false;
    value_bytes_ = value_bytes;
    frame_bytes_ = size_t{pixels_} * value_bytes;
  }
  // A frame cut by the previous chunk is completed first. With 100-byte frames and 30 bytes held,
  // a chunk of 250 gives 70 to finish that frame, then one whole frame straight from the input,
  // and leaves 80 in partial_.
  if (partial_fill_ > 0) {
    const size_t taken = std::min(n, frame_bytes_ - partial_fill_);
    std::memcpy(partial_.get() + partial_fill_, bytes, taken);
    partial_fill_ += taken;
    bytes += taken;
    n -= taken;
    if (partial_fill_ < frame_bytes_) return true;
    take_frames(partial_.get(), 1);
    partial_fill_ = 0;
  }
  const size_t whole = n / frame_bytes_;
  if (whole > 0) take_frames(bytes, whole);
  bytes += whole * frame_bytes_;
  n -= whole * frame_bytes_;
  if (n > 0) {
    std::memcpy(partial_.get(), bytes, n);
    partial_fill_ = n;
  }
  return true;
}

void Stream::take_frames(const uint8_t *frames, size_t count) {
  // Threads pay off where a band is run; filling rows alone is quick.
  const bool runs_band = band_fill_ + count >= band_frames;
  threads::Jobs jobs(tiles_count_);
  threads::run(runs_band ? threads::threads_for(tiles_count_) : 1, [&] {
    for (uint32_t tile; jobs.take(tile);) take_tile_frames(tile, frames, count);
  });
  // Advanced only after the run over the tiles, because each tile starts from frames_ and
  // band_fill_ as they stood before this chunk.
  frames_ += count;
  band_fill_ = static_cast<uint32_t>((band_fill_ + count) % band_frames);
}

void Stream::take_tile_frames(uint32_t tile, const uint8_t *frames, size_t count) {
  const uint32_t first = tile * tile_lanes;
  const uint32_t width = tile_width(tile);
  const size_t offset = size_t{first} * value_bytes_;
  // Local copies, since every tile counts through the same frames on its own and the members are
  // shared between the threads.
  uint32_t fill = band_fill_;
  uint64_t taken = frames_;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t *frame = frames + i * frame_bytes_;
    // Summed whichever way the tile goes, as curves() takes the mean from these sums for tiles and
    // engines alike.
    add_frame(band_sums_.get() + first, frame + offset, width, value_bytes_);
    if (tiled_[tile]) {
      copy_band_row(tiles_.band_row(tile, fill), frame + offset, size_t{width} * value_bytes_);
    } else {
      for (uint32_t k = 0; k < width; ++k) {
        MultiTauCorr(value(frame, first + k), &engines_[first + k]);
      }
    }
    ++taken;
    if (++fill == band_frames) {
      end_tile_band(tile, taken);
      fill = 0;
    }
  }
}

// Reads the rows as 16-bit values, so callers check value_bytes_ first. Zero rows give 0, which
// never exceeds the limit.
uint16_t Stream::largest_in_band(Tiles &tiles, uint32_t tile, uint32_t rows) const {
  uint16_t top = 0;
  for (uint32_t i = 0; i < rows; ++i) {
    const uint8_t *row = tiles.band_row(tile, i);
    for (uint32_t k = 0; k < tile_width(tile); ++k) {
      top = std::max(top, read_le16(row + 2 * k));
    }
  }
  return top;
}

// The caller holds moving_, since lane_blocks_ and lane_g_ are shared by all tiles. `samples` is
// the count before the band in the rows, which feed_rows() must then replay.
void Stream::move_to_engines(Tiles &tiles, uint32_t tile, uint64_t samples,
                             const EngineSet &engines, uint32_t first) {
  const size_t blocks_per_lane = static_cast<size_t>(channels_) * tail_history;
  tiles.read_tile(tile, samples, {lane_blocks_.get(), lane_g_.get()});
  for (uint32_t k = 0; k < tile_width(tile); ++k) {
    CorrChannels &engine = engines[first + k];
    CorrChannels_Clear(&engine);
    load_state(engine, samples, lane_blocks_.get() + k * blocks_per_lane,
               lane_g_.get() + size_t{k} * static_cast<size_t>(lags_));
  }
}

void Stream::feed_rows(Tiles &tiles, uint32_t tile, uint32_t rows, const EngineSet &engines,
                       uint32_t first) {
  // Row by row in order of time, so each engine gets its samples in sequence after the loaded
  // state.
  for (uint32_t i = 0; i < rows; ++i) {
    const uint8_t *row = tiles.band_row(tile, i);
    for (uint32_t k = 0; k < tile_width(tile); ++k) {
      MultiTauCorr(read_le16(row + 2 * k), &engines[first + k]);
    }
  }
}

void Stream::end_tile_band(uint32_t tile, uint64_t frames) {
  const uint64_t first = frames - band_frames;
  const uint32_t at = tile * tile_lanes;
  // The check must precede run_band(): the tile's state still ends at `first`, so the engines can
  // start there and take the whole band again from its rows. Clearing tiled_ then skips the run
  // below and sends later frames directly to the engines.
  if (value_bytes_ == 2 && tiled_[tile] &&
      largest_in_band(tiles_, tile, band_frames) > tile_sample_limit) {
    const std::lock_guard hold(moving_);
    move_to_engines(tiles_, tile, first, engines_, at);
    feed_rows(tiles_, tile, band_frames, engines_, at);
    tiled_[tile] = false;
  }
  if (tiled_[tile]) tiles_.run_band(value_bytes_, only(tile), first, frames);
  for (uint32_t k = 0; k < tile_width(tile); ++k) {
    // Emptied into 64 bits at each band's end, so the 32-bit sums never hold more than one band.
    sums_[at + k] += band_sums_[at + k];
    band_sums_[at + k] = 0;
  }
}

void Stream::finish_tile(uint32_t tile, double *curves) {
  const uint64_t first = frames_ - band_fill_;
  const uint32_t at = tile * tile_lanes;
  // These engines have already taken every frame one by one, so no unfinished band remains to be
  // run.
  if (!tiled_[tile]) {
    copy_curves(engines_, at, tile, curves);
    return;
  }
  // Rows past the fill may still hold the previous band's samples. They are cleared in the spare
  // copy only.
  for (uint32_t i = band_fill_; i < band_frames; ++i) {
    std::memset(spare_.band_row(tile, i), 0, band_row_bytes);
  }
  // The unfinished band may already hold a count too large for the tiles. It goes through the
  // spare engines, so the stream's own tile stays tiled until its band ends.
  if (value_bytes_ == 2 && largest_in_band(spare_, tile, band_fill_) > tile_sample_limit) {
    const std::lock_guard hold(moving_);
    move_to_engines(spare_, tile, first, spare_engines_, 0);
    feed_rows(spare_, tile, band_fill_, spare_engines_, 0);
    copy_curves(spare_engines_, 0, tile, curves);
    return;
  }
  if (band_fill_ > 0) spare_.run_band(value_bytes_, only(tile), first, frames_);
  spare_.finish(only(tile), curves);
}

void Stream::curves(double lag_unit, double *tau, double *curves) {
  const auto lags = static_cast<size_t>(lags_);
  // Finishing runs the incomplete band and so changes the state; on a copy, the stream can go on
  // filling that band afterwards.
  spare_.copy_from(tiles_);
  threads::Jobs jobs(tiles_count_);
  threads::run(threads::threads_for(tiles_count_), [&] {
    for (uint32_t tile; jobs.take(tile);) finish_tile(tile, curves);
  });

  const double scale = 1.0 / static_cast<double>(frames_);
  for (uint32_t p = 0; p < pixels_; ++p) {
    // The mean covers the bands run and the one being filled: sums of 900 and 100 over 500 frames
    // give m = 2, and normalize() gets 4. With no frames the scale would be a division by zero,
    // hence the need for at least one.
    const double m = static_cast<double>(sums_[p] + band_sums_[p]) * scale;
    normalize(curves + p * lags, tau, channels_, frames_, m * m, lag_unit);
  }
}

}  // namespace fova::multi_tau
