// The stream correlator's C interface: argument checks and messages around
// the engine of multi_tau_stream.h.
#include <cmath>
#include <memory>
#include <new>

#include "FOVA_SDK.h"
#include "camera/report.h"
#include "correlators/multi_tau_engine.h"
#include "correlators/multi_tau_stream.h"

// Correlates a pixel stream that arrives in pieces: a handle owns one engine, built for a fixed
// number of channels and pixels. Construction comes first, feeds then pass data to the engine, and
// curves are available once it counts at least one frame. The functions that return a code check
// their arguments before using the engine and report refusals through fail.
struct FOVA_StreamCorr {
  FOVA_StreamCorr(int32_t n_channels, uint32_t pixels) : stream(n_channels, pixels) {}
  fova::multi_tau::Stream stream;
};

namespace {

using fova::fail;

constexpr int32_t max_pixels = 1024;

// Any depth other than 8 or 16 gives 0, which the feed refuses as out of range.
int32_t bytes_per_value(int32_t bits_per_pixel) {
  return bits_per_pixel == 8 ? 1 : bits_per_pixel == 16 ? 2 : 0;
}

}  // namespace

int FOVA_StreamCorr_Constr(FOVA_StreamCorr **state, int32_t n_channels, int32_t n_pixels) {
  constexpr const char *label = "FOVA_StreamCorr_Constr";
  if (state == nullptr) return fail(label, RES_NULL_POINTER);
  // A handle already in use would be overwritten and leaked. Destroying does not clear the
  // caller's pointer, so it must be set to null before it is passed here again.
  if (*state != nullptr) return fail(label, RES_INVALID_OPERATION);
  if (n_channels < 1 || n_channels > fova::multi_tau::max_channels || n_pixels < 1 ||
      n_pixels > max_pixels) {
    return fail(label, RES_OUT_OF_RANGE);
  }
  std::unique_ptr<FOVA_StreamCorr> made(
      new (std::nothrow) FOVA_StreamCorr(n_channels, static_cast<uint32_t>(n_pixels)));
  // The object can exist while its stream is not ready; made then frees it and *state stays null.
  if (!made || !made->stream.ready()) return fail(label, RES_OUT_OF_MEMORY);
  *state = made.release();
  return RES_OK;
}

void FOVA_StreamCorr_Destr(FOVA_StreamCorr *state) { delete state; }

int FOVA_StreamCorr_Feed(FOVA_StreamCorr *state, const uint8_t *frames, uint32_t n_bytes,
                         int32_t bits_per_pixel) {
  constexpr const char *label = "FOVA_StreamCorr_Feed";
  if (state == nullptr || (frames == nullptr && n_bytes > 0)) return fail(label, RES_NULL_POINTER);
  const int32_t value_bytes = bytes_per_value(bits_per_pixel);
  if (value_bytes == 0) return fail(label, RES_OUT_OF_RANGE);
  // 0 means no value size is fixed yet. Once it is 1, a 16-bit feed is refused, even an empty one.
  const uint32_t fixed = state->stream.value_bytes();
  if (fixed != 0 && fixed != static_cast<uint32_t>(value_bytes)) {
    return fail(label, RES_INVALID_OPERATION);
  }
  if (n_bytes == 0) return RES_OK;
  if (!state->stream.feed(frames, n_bytes, static_cast<uint32_t>(value_bytes))) {
    return fail(label, RES_OUT_OF_MEMORY);
  }
  return RES_OK;
}

int FOVA_StreamCorr_Curves(FOVA_StreamCorr *state, double lag_unit, double *tau, double *curves) {
  constexpr const char *label = "FOVA_StreamCorr_Curves";
  if (state == nullptr || tau == nullptr || curves == nullptr) return fail(label, RES_NULL_POINTER);
  // NaN would pass the <= 0 test alone, since comparisons with it are false.
  if (!std::isfinite(lag_unit) || lag_unit <= 0.0) return fail(label, RES_OUT_OF_RANGE);
  if (state->stream.frames() == 0) return fail(label, RES_TOO_FEW_IMAGES);
  state->stream.curves(lag_unit, tau, curves);
  return RES_OK;
}

int FOVA_StreamCorr_Frames(const FOVA_StreamCorr *state, uint64_t *frames) {
  if (state == nullptr || frames == nullptr) {
    return fail("FOVA_StreamCorr_Frames", RES_NULL_POINTER);
  }
  *frames = state->stream.frames();
  return RES_OK;
}
