// The correlation image: its record and file, and the operation that
// computes it from the snap with the multi-tau engine or the FFT correlator.
// The camera's file of it has a description beside it, `<file>.json`: the
// settings, frames and method it was computed with.
#include <unistd.h>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "FOVA_SDK.h"
#include "analysis/correlation_curves.h"
#include "analysis/pixel_series.h"
#include "camera/camera_record.h"
#include "camera/recording_description.h"
#include "camera/report.h"
#include "files/export_file.h"
#include "files/regular_file.h"
#include "files/stream_manifest.h"
#include "memory.h"
#include "messages/messages.h"

using fova::fail;
using fova::has_link;

namespace {

constexpr int32_t algorithm_fft = 0;
constexpr int32_t algorithm_multi_tau = 1;

// The file is little-endian and written straight from the record.
static_assert(std::endian::native == std::endian::little);

// FFT mode: the frames used, a power of two, or 0 when there are too few.
uint32_t fft_frames(uint32_t frames, int32_t lags) {
  const double l = std::log(static_cast<double>(frames)) / 0.6931471805599453;
  if (l - std::floor(l) == 0.0) return int64_t{frames} < lags ? 0u : frames;
  const auto used = static_cast<uint32_t>(std::pow(2.0, std::floor(l)));
  if (int64_t{used} <= lags) return 0;
  fova::messages::printf_to(
      fova::messages::Stream::err,
      "(WARNING) %s: Not all the acquired images can be used to calculate the correlation "
      "function. Only %.0f images are used. Look at the manualfor further details.\n",
      "FOVA_Correlation_Img", static_cast<double>(used));
  return used;
}

void drop_image(FOVA_Camera &camera) {
  CorrIm_destr(camera.corr_image);
  camera.corr_image = nullptr;
}

// What the image just computed came from, kept with it for its file's
// description; the camera's identity is added when the file is written.
void describe_image(FOVA_Camera &camera, const fova::SnapFrames &snap, uint32_t used) {
  fova::CameraRecord &record = fova::camera_record(camera);
  record.correlation.reset();
  record.correlation_of = nullptr;
  const CorrIm &image = *camera.corr_image;
  const FOVA_Settings &s = *camera.link->settings;
  const bool multi_tau = image.algorithm == algorithm_multi_tau;
  try {
    auto description = std::make_unique<nlohmann::ordered_json>(
        nlohmann::ordered_json{{"format", "fova-correlation"},
                               {"version", 1},
                               {"rows", s.row_last - s.row_first + 1},
                               {"cols", s.col_last - s.col_first + 1},
                               {"settings", fova::settings_json(camera)},
                               {"frames", snap.frames},
                               {"frames_used", used},
                               {"algorithm", multi_tau ? "multi-tau" : "fft"},
                               {"n_lags", image.n_lags},
                               {"lag_unit_s", fova::frame_period_s(camera)}});
    if (multi_tau) {
      (*description)["channels"] = camera.corr_channels->n_channels;
    } else {
      (*description)["lags"] = camera.corr_lags;
    }
    record.correlation = std::move(description);
    record.correlation_of = &image;
  } catch (const std::exception &) {
    // Without memory for it the file is written without a description.
  }
}

// Writes the description of the camera's correlation image beside its file
// at `path`; a description of an earlier file there is removed when the new
// one cannot be written.
bool write_description(FOVA_Camera &camera, const char *path) {
  std::string sidecar;
  bool written = false;
  try {
    sidecar = std::string(path) + ".json";
    const fova::CameraRecord &record = fova::camera_record(camera);
    if (record.correlation != nullptr && record.correlation_of == camera.corr_image) {
      // The identity first, after the format, as in the stream manifest.
      nlohmann::ordered_json description = {{"format", "fova-correlation"}, {"version", 1}};
      description.update(fova::source_json(camera));
      description.update(*record.correlation);
      written = fova::write_json_file(sidecar, description);
    }
  } catch (const std::exception &) {
    written = false;
  }
  if (!written && !sidecar.empty() && fova::regular_or_absent(sidecar.c_str())) {
    unlink(sidecar.c_str());
  }
  return written;
}

}  // namespace

int CorrIm_constr(CorrIm **image, int32_t algorithm, int32_t n_lags, int32_t n_pixels) {
  if (image == nullptr) return 0;
  *image = nullptr;
  if (n_lags < 0 || n_pixels < 0) return 0;
  auto record = fova::zeroed<CorrIm>(1);
  if (!record) return 0;
  record->n_lags = n_lags;
  record->n_pixels = n_pixels;
  record->algorithm = algorithm;
  const auto lags = static_cast<size_t>(n_lags);
  auto tau = fova::zeroed<double>(lags);
  auto curves = fova::zeroed<double>(lags * static_cast<size_t>(n_pixels));
  // calloc may answer a request for nothing with null.
  if ((!tau && lags > 0) || (!curves && lags * static_cast<size_t>(n_pixels) > 0)) return 0;
  record->tau = tau.release();
  record->curves = curves.release();
  *image = record.release();
  return 1;
}

void CorrIm_destr(CorrIm *image) {
  if (image == nullptr) return;
  std::free(image->curves);
  std::free(image->tau);
  std::free(image);
}

int CorrIm_write(CorrIm *image, const char *path) {
  if (image == nullptr || path == nullptr) return 0;
  fova::ExportFile file(path);
  if (!file.open()) return 0;
  const auto lags = static_cast<size_t>(image->n_lags);
  const auto pixels = static_cast<size_t>(image->n_pixels);
  file.write(&image->n_lags, sizeof image->n_lags);
  file.write(&image->n_pixels, sizeof image->n_pixels);
  file.write(&image->algorithm, sizeof image->algorithm);
  if (lags * pixels > 0) file.write(image->curves, lags * pixels * sizeof(double));
  if (lags > 0) file.write(image->tau, lags * sizeof(double));
  // Whole and on the disk, or the earlier file stays.
  return file.commit() ? 1 : 0;
}

int FOVA_Correlation_Img(FOVA_Camera *camera) {
  constexpr const char *label = "FOVA_Correlation_Img";
  if (!has_link(camera)) return fail(label, RES_NULL_POINTER);
  if (camera->snap_valid == 0) return fail(label, RES_INVALID_OPERATION);
  if (camera->corr_enabled == 0) return fail(label, RES_INVALID_OPERATION);
  const int32_t algorithm = camera->corr_algorithm;
  CorrChannels *engine = camera->corr_channels;
  // Refused before anything is allocated or released: the image stays.
  if (algorithm != algorithm_fft && algorithm != algorithm_multi_tau) {
    return fail(label, RES_INVALID_OPERATION);
  }
  if (algorithm == algorithm_multi_tau && CheckMemCorrChannels(engine) == 0) {
    return fail(label, RES_INVALID_OPERATION);
  }

  const fova::SnapFrames snap = fova::snap_frames(*camera);
  uint32_t used = snap.frames;
  if (algorithm == algorithm_fft) {
    used = fft_frames(snap.frames, camera->corr_lags);
    if (used == 0) return fail(label, RES_TOO_FEW_IMAGES);
  }

  const auto mean = fova::zeroed<double[]>(snap.pixels);
  if (!mean && snap.pixels > 0) return fail(label, RES_OUT_OF_MEMORY);
  drop_image(*camera);
  const int32_t lags =
      algorithm == algorithm_multi_tau ? 8 * (engine->n_channels + 1) : camera->corr_lags;
  if (CorrIm_constr(&camera->corr_image, algorithm, lags, static_cast<int32_t>(snap.pixels)) == 0) {
    return fail(label, RES_OUT_OF_MEMORY);
  }
  const fova::CurveInputs inputs{snap, mean.get(), 1.0 / camera->snap_settings.n_frames,
                                 fova::frame_period_s(*camera)};
  if (algorithm == algorithm_multi_tau) {
    fova::multi_tau_curves(inputs, *engine, *camera->corr_image);
  } else if (!fova::fft_curves(inputs, used, *camera->corr_image)) {
    drop_image(*camera);
    return fail(label, RES_OUT_OF_MEMORY);
  }
  describe_image(*camera, snap, used);
  return RES_OK;
}

int FOVA_Save_Correlation_Img(FOVA_Camera *camera, const char *path) {
  constexpr const char *label = "FOVA_Save_Correlation_Img";
  if (!has_link(camera) || path == nullptr) return fail(label, RES_NULL_POINTER);
  if (camera->corr_image == nullptr) return fail(label, RES_INVALID_OPERATION);
  if (CorrIm_write(camera->corr_image, path) == 0) return fail(label, RES_FILE_CREATE_FAILED);
  if (!write_description(*camera, path)) return fail(label, RES_FILE_CREATE_FAILED);
  return RES_OK;
}
