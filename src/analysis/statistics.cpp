// The mean and standard-deviation images of the last snap.
//
// Both come from exact integer sums per pixel, accumulated frame after frame
// (frame_sums.h). The mean is the sum times 1/F; the sum of squared
// deviations is formed from the sums without cancellation, so it agrees with
// the two-pass formula to rounding and is exactly 0 for a constant pixel.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "FOVA_SDK.h"
#include "analysis/frame_sums.h"
#include "analysis/pixel_series.h"
#include "camera/report.h"
#include "memory.h"

using fova::fail;
using fova::has_link;

namespace {

// Sum of (v - mean)^2 over `frames` values with sum `sum` and sum of squares
// `squares`. With sum = q F + r it is squares - q (sum + r) - r^2 / F: the
// integer part is exact and small enough for 64 bits.
double squared_deviations(uint64_t sum, uint64_t squares, uint32_t frames) {
  if (frames == 0) return 0.0;
  const uint64_t q = sum / frames;
  const uint64_t r = sum % frames;
  const uint64_t whole = squares - q * (sum + r);
  return static_cast<double>(whole) - static_cast<double>(r * r) / frames;
}

}  // namespace

int FOVA_Average_Img(FOVA_Camera *camera, double *image) {
  constexpr const char *label = "FOVA_Average_Img";
  if (!has_link(camera) || image == nullptr) return fail(label, RES_NULL_POINTER);
  if (camera->snap_valid == 0) return fail(label, RES_INVALID_OPERATION);

  fova::mean_image(fova::snap_frames(*camera), 1.0 / camera->snap_settings.n_frames, image);
  return RES_OK;
}

int FOVA_StDev_Img(FOVA_Camera *camera, double *image) {
  constexpr const char *label = "FOVA_StDev_Img";
  if (!has_link(camera) || image == nullptr) return fail(label, RES_NULL_POINTER);
  if (camera->snap_valid == 0) return fail(label, RES_INVALID_OPERATION);

  const fova::SnapFrames snap = fova::snap_frames(*camera);
  std::fill(image, image + snap.pixels, 0.0);
  const auto sums = fova::zeroed<uint64_t>(2 * size_t{snap.pixels});
  if (!sums && snap.pixels > 0) return fail(label, RES_OUT_OF_MEMORY);
  uint64_t *sum = sums.get();
  uint64_t *squares = sum + snap.pixels;
  for (uint32_t first = 0; first < snap.pixels; first += fova::sum_window) {
    const uint32_t width = std::min(fova::sum_window, snap.pixels - first);
    fova::sum_frames_threaded(snap, first, width, sum + first, squares + first);
  }
  // The n - 1 divisor; a single frame makes it 0 and every output NaN.
  const double k = 1.0 / static_cast<uint32_t>(snap.frames - 1u);
  for (uint32_t p = 0; p < snap.pixels; ++p) {
    image[p] = std::sqrt(squared_deviations(sum[p], squares[p], snap.frames) * k);
  }
  return RES_OK;
}
