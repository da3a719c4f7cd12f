/*
 * Works out whether a set of acquisition settings gives 16-bit pixels, and refuses combinations
 * that cannot work while the command line is still being parsed. One cause lookup reads the parsed
 * options, its twin reads the settings held by an open camera; both return the first cause that
 * applies, or an empty string for 8-bit. The limit check resolves the sub-array first, because the
 * background image is measured against it, and uses the options' cause last to bound a snap. Hard
 * conflicts leave as CLI::ValidationError, while settings that are merely surprising get a note on
 * stderr and go through.
 */
#include "acquisition_limits.h"

#include <cstdio>

#include <CLI/CLI.hpp>

#include "acquisition.h"
#include "failure.h"
#include "image_files.h"
#include "option_ranges.h"
#include "paths.h"

namespace fova::cli {

const char *const pixel_depth_rule =
    "Pixels are 16-bit in normal mode, at exposure 1037 in advanced mode (the normal-mode "
    "exposure: the camera cannot tell the two apart), with --dtc, --integrate above 1 or "
    "--background; 8-bit otherwise. A snap holds at most 65,536 16-bit frames or 131,072 8-bit "
    "ones.";

// The order of the tests decides which cause is named: with both --dtc and --background given,
// only "--dtc" is reported. Keep it in step with the camera overload below.
std::string sixteen_bit_cause(const AcquisitionOptions &options) {
  if (!options.advanced) return "normal mode";
  // An exposure left unset counts as 1037, so --advanced alone still means 16-bit pixels.
  if (options.exposure.value_or(normal_mode_exposure) == normal_mode_exposure) {
    return "exposure 1037 (normal mode to the camera)";
  }
  if (options.dead_time_correction) return "--dtc";
  if (options.integrate > 1) return "--integrate " + std::to_string(options.integrate);
  if (!options.background.empty()) return "--background";
  return {};
}

namespace {

// The background file must hold an image of the sub-array and the frames to
// average.
void check_background(const AcquisitionOptions &options, const SubArray &area) {
  const std::filesystem::path path = resolve(options.background);
  ImageFileInfo info;
  try {
    info = inspect_image_file(path);
  } catch (const Failure &unreadable) {
    // The extension only chooses whether the hint is added; the file has already been refused by
    // then.
    const std::string extension = path.extension().string();
    const bool tiff = extension == ".tif" || extension == ".tiff";
    throw CLI::ValidationError("--background", std::string(unreadable.what()) +
                                                   (tiff ? " (save the snap with --format raw "
                                                           "to use it as a background)"
                                                         : ""));
  }
  if (info.rows != area.rows() || info.cols != area.cols()) {
    throw CLI::ValidationError(
        "--background", shown(path) + " holds images of " + std::to_string(info.rows) + " x " +
                            std::to_string(info.cols) + " pixels, the sub-array is " +
                            std::to_string(area.rows()) + " x " + std::to_string(area.cols()));
  }
  if (options.background_frames > info.frames) {
    throw CLI::ValidationError("--background-frames",
                               readable(options.background_frames) + " is outside 1 to " +
                                   readable(static_cast<double>(info.frames)) + ": " + shown(path) +
                                   " holds " + count(info.frames, "frame"));
  }
}

}  // namespace

std::string sixteen_bit_cause(const FOVA_Camera &camera) {
  const FOVA_Settings &settings = *camera.link->settings;
  // Any value but 1 counts as normal mode, so the later tests matter in advanced mode only.
  if (camera.advanced_mode != 1) return "normal mode";
  if (settings.exposure == normal_mode_exposure) return "exposure 1037 (normal mode to the camera)";
  if (settings.dtc_enabled != 0) return "dead-time correction";
  if (settings.n_integ_frames > 1)
    return "integration of " + std::to_string(settings.n_integ_frames);
  if (camera.background_subtraction == 1) return "background subtraction";
  return {};
}

void check_acquisition_limits(const AcquisitionOptions &options, bool snap) {
  SubArray area;
  try {
    area = options.sub_array();
  } catch (const Failure &bad) {
    // Turned into a parse error like the other limits, with the failure's own words as the whole
    // message.
    throw CLI::ValidationError(bad.what());
  }
  if (!options.background.empty()) check_background(options, area);
  if (options.advanced && options.exposure.value_or(normal_mode_exposure) == normal_mode_exposure) {
    std::fprintf(stderr,
                 "fova: note: advanced mode at exposure 1037 (20.74 us) is normal mode to the "
                 "camera: it delivers 16-bit pixels\n");
  }
  // 52428 x 1.25 is 65535, the largest 16-bit value; 52429 x 1.25 passes 65536 and wraps to 0. An
  // unset exposure counts as 1037 and never gets here.
  if (options.exposure.value_or(normal_mode_exposure) > max_untruncated_exposure) {
    // Taken as asked, as the SDK takes it; whether a camera minds the
    // wrapped timing word is not known here, so it is said, not refused.
    std::fprintf(stderr,
                 "fova: note: at an exposure above 52,428 steps (1.05 ms) the camera's gate "
                 "timing word, which holds the effective exposure x 1.25 in 16 bits, wraps: "
                 "only its low 16 bits are sent\n");
  }
  if (!snap) return;
  const std::string cause = sixteen_bit_cause(options);
  // 65,536 frames still pass; 65,537 are refused as soon as there is a cause.
  if (!cause.empty() && options.frames > max_snap_frames_16bit) {
    throw CLI::ValidationError(
        "--frames", readable(options.frames) + " is outside 1 to " +
                        readable(max_snap_frames_16bit) + ": " + cause +
                        " gives 16-bit pixels, and a snap holds at most 65,536 of those frames "
                        "(131,072 of 8-bit ones: --advanced with an exposure other than 1037, "
                        "no --dtc, --integrate or --background)");
  }
}

}  // namespace fova::cli
