// Choosing the correlation method used on the acquired frames.
#include <cstdint>

#include "FOVA_SDK.h"
#include "camera/report.h"

using fova::fail;
using fova::has_link;

namespace {

constexpr int32_t algorithm_multi_tau = 1;
constexpr int32_t algorithm_fft = 0;
constexpr int32_t max_channels = 31;  // the engine's shift test needs fewer than 32

// Nulls the pointer after destroying the engine, so a second call does nothing instead of
// destroying it twice.
void release_engine(FOVA_Camera *camera) {
  if (camera->corr_channels != nullptr) DestrCorrChannels(camera->corr_channels);
  camera->corr_channels = nullptr;
}

}  // namespace

int FOVA_Set_Correlation_Mode(FOVA_Camera *camera, int32_t algorithm, int32_t lags,
                              int32_t enable) {
  constexpr const char *label = "FOVA_Set_Correlation_Mode";
  if (!has_link(camera)) return fail(label, RES_NULL_POINTER);
  // The argument checks come before the first write to the camera, so a rejected call leaves its
  // settings and engine as they were. They apply to a disabling call too: lags of 0 fails even
  // with enable 0.
  if (lags == 0) return fail(label, RES_OUT_OF_RANGE);
  if (algorithm == algorithm_fft && lags <= 2) return fail(label, RES_OUT_OF_RANGE);
  const bool build_engine = enable == 1 && algorithm == algorithm_multi_tau;
  if (build_engine && (lags < 1 || lags > max_channels)) return fail(label, RES_OUT_OF_RANGE);

  camera->corr_enabled = enable;
  camera->corr_algorithm = algorithm;
  if (enable != 1) {
    release_engine(camera);
    return RES_OK;
  }
  if (build_engine) {
    // The old engine goes before the new one is built, so after a failed build corr_channels is
    // null, and corr_enabled is put back to 0 to match.
    release_engine(camera);
    CorrChannels *engine = ConstrCorrChannels(lags);
    if (CheckMemCorrChannels(engine) == 0) {
      DestrCorrChannels(engine);
      camera->corr_enabled = 0;
      return fail(label, RES_OUT_OF_MEMORY);
    }
    camera->corr_channels = engine;
    return RES_OK;
  }
  // Any other algorithm keeps the engine the camera holds.
  camera->corr_lags = lags;
  return RES_OK;
}
