/*
 * Collects the settings of a recording or of an opened camera into one RunSettings and turns that
 * into what outputs write: name and value fields, CSV comment lines, a caption and a saturation
 * count. A value that could not be learned stays an empty optional all the way, and each writer
 * decides what that means: the fields say "not recorded", the caption leaves it out, and the
 * saturation count falls back to the pixel depth or is unknown itself. The CSV lines are built
 * from settings_fields, so both use the same names in the same order.
 */
#include "run_settings.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "acquisition.h"
#include "camera_session.h"
#include "failure.h"
#include "module_list.h"
#include "stream_manifest.h"

namespace fova::cli {
namespace {

// In seconds: an exposure setting of 500 is 500 * 20e-9 = 1e-5 s.
constexpr double step_s = 20e-9;  // the exposure unit

// `format` must take exactly one double. The fields use the default of six significant digits,
// while the caption passes shorter formats.
std::string number(double value, const char *format = "%.6g") {
  std::array<char, 48> text{};
  std::snprintf(text.data(), text.size(), format, value);
  return text.data();
}

// `show` is called only with a value that is present, so callers supply just the conversion for
// its type.
template <typename T, typename Show>
std::string known(const std::optional<T> &value, Show show) {
  return value ? show(*value) : std::string("not recorded");
}

std::string on_off(bool on) { return on ? "on" : "off"; }

// The serial asked for, or the only module the library sees; with more
// than one and none asked for, which one opened is the module library's
// choice, and nothing is claimed.
std::optional<std::string> opened_serial(const CameraSession &session, const std::string &asked) {
  if (!asked.empty()) return asked;
  const std::vector<std::string> serials = list_modules(session.module().library);
  if (serials.size() != 1) return std::nullopt;
  return serials.front();
}

}  // namespace

namespace {

// A missing key, a null and a value that does not convert all give nullopt, so one odd entry does
// not cost the caller the other settings.
template <typename T>
std::optional<T> value_at(const nlohmann::ordered_json &object, const char *key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  try {
    return found->get<T>();
  } catch (const nlohmann::json::exception &) {
    return std::nullopt;  // a value of another kind says nothing usable
  }
}

}  // namespace

RunSettings manifest_settings(const StreamManifest &manifest) {
  const nlohmann::ordered_json &applied = manifest.applied;
  RunSettings s;
  s.source = manifest.simulated ? "simulated camera" : "camera";
  // An empty string in the manifest means unknown; leaving the optional empty makes it come out as
  // "not recorded" and not as a blank.
  if (!manifest.sdk_version.empty()) s.sdk_version = manifest.sdk_version;
  if (!manifest.serial.empty()) s.serial = manifest.serial;
  s.rows = manifest.rows;
  s.cols = manifest.cols;
  s.bits_per_pixel = manifest.bits;
  // The lookups below need an object; without one, the fields not yet filled stay unknown.
  if (!applied.is_object()) return s;
  s.exposure_s = value_at<double>(applied, "exposure_s");
  s.frame_period_s = manifest.frame_period_s;
  s.integration = value_at<int>(applied, "integration_frames");
  s.advanced_mode = value_at<bool>(applied, "advanced_mode");
  s.dead_time_ns = value_at<double>(applied, "dead_time_ns");
  // The gate's settings sit in an object of their own; if that is missing, all three stay unknown.
  if (const auto gate = applied.find("gate"); gate != applied.end() && gate->is_object()) {
    s.gate = value_at<bool>(*gate, "on");
    s.gate_width_percent = value_at<double>(*gate, "width_percent");
    s.gate_shift_code = value_at<int>(*gate, "shift_code");
  }
  s.background_subtraction = value_at<bool>(applied, "background_subtraction");
  s.dead_time_correction = value_at<bool>(applied, "dead_time_correction");
  return s;
}

RunSettings camera_settings(const FOVA_Camera &camera, std::optional<uint16_t> dead_time_asked) {
  const FOVA_Settings &s = *camera.link->settings;
  RunSettings run;
  run.source = "camera";
  double firmware = 0;
  double sdk = 0;
  // The SDK function takes a non-const pointer, hence the cast. If the call fails, the version
  // stays unknown.
  if (FOVA_GetVersion(const_cast<FOVA_Camera *>(&camera), &firmware, &sdk) == RES_OK) {
    run.sdk_version = number(sdk, "%.2f");
  }
  // First and last are both inclusive: rows 0 to 63 make 64.
  run.rows = s.row_last - s.row_first + 1;
  run.cols = s.col_last - s.col_first + 1;
  // 8-bit pixels only in advanced mode with nothing that adds counts up.
  const bool eight = camera.advanced_mode == 1 && s.dtc_enabled == 0 && s.n_integ_frames <= 1 &&
                     camera.background_subtraction != 1;
  run.bits_per_pixel = eight ? 8 : 16;
  run.exposure_s = s.exposure * step_s;
  run.frame_period_s = frame_period_s(camera);
  run.integration = s.n_integ_frames;
  run.advanced_mode = camera.advanced_mode == 1;
  uint16_t dead_time = 0;
  // A dead time that was asked for takes precedence, and if its lookup fails the value stays
  // unknown. Only without a request is the hold-off index from the settings converted, and then
  // only a positive result counts.
  if (dead_time_asked) {
    // The SDK's own lookup: the calibrated dead time the request was given.
    if (FOVA_Get_DeadTime(const_cast<FOVA_Camera *>(&camera), *dead_time_asked, &dead_time) ==
        RES_OK) {
      run.dead_time_ns = dead_time;
    }
  } else if (const int ns =
                 FOVA_Interface_GetHoldOff(camera.link, static_cast<uint16_t>(s.holdoff));
             ns > 0) {
    run.dead_time_ns = ns;
  }
  run.gate = camera.gate_mode == 1;
  // Filled in only for a gate that is on; settings_fields writes "-" for both otherwise.
  if (*run.gate) {
    run.gate_width_percent = s.gate_width_percent;
    run.gate_shift_code = s.gate_shift_code;
  }
  run.background_subtraction = camera.background_subtraction == 1;
  run.dead_time_correction = s.dtc_enabled != 0;
  return run;
}

RunSettings camera_settings(const CameraSession &session, const ModuleOptions &module,
                            const AcquisitionOptions &options) {
  // The session must hold an opened camera, as the pointer is dereferenced here. The inner
  // overload sets the source to "camera" and leaves the serial empty, so both are set after it.
  RunSettings run = camera_settings(*session.camera(), options.dead_time_ns);
  run.source = session.simulated() ? "simulated camera" : "camera";
  run.serial = opened_serial(session, module.serial);
  return run;
}

OutputFields settings_fields(const RunSettings &s) {
  // Adds no unit, whatever the name says: it also formats the dead time and the gate width. The
  // units are part of the field names.
  auto seconds = [](double v) { return number(v); };
  auto integer = [](int v) { return std::to_string(v); };
  auto text = [](const std::string &v) { return v; };
  // Gate width and shift are "-" unless the gate is known to be on, which keeps a setting that
  // does not apply apart from one that was on but not recorded.
  OutputFields settings{
      {"source", s.source},
      {"sdk_version", known(s.sdk_version, text)},
      {"camera_serial", known(s.serial, text)},
      {"rows", known(s.rows, integer)},
      {"cols", known(s.cols, integer)},
      {"bits_per_pixel", known(s.bits_per_pixel, integer)},
      {"exposure_s", known(s.exposure_s, seconds)},
      {"frame_period_s", known(s.frame_period_s, seconds)},
      {"integration_frames", known(s.integration, integer)},
      {"advanced_mode", known(s.advanced_mode, on_off)},
      {"dead_time_ns", known(s.dead_time_ns, seconds)},
      {"gate", known(s.gate, on_off)},
      {"gate_width_percent", s.gate.value_or(false) ? known(s.gate_width_percent, seconds) : "-"},
      {"gate_shift_code", s.gate.value_or(false) ? known(s.gate_shift_code, integer) : "-"},
      {"background_subtraction", known(s.background_subtraction, on_off)},
      {"dead_time_correction", known(s.dead_time_correction, on_off)},
  };
  return settings;
}

std::string csv_comment_lines(const std::string &command, const OutputFields &fields,
                              const RunSettings &s) {
  const OutputFields settings = settings_fields(s);
  // FOVA_VERSION has to be a string literal, since it is joined to its neighbours at compile time.
  std::string lines = "# fova " FOVA_VERSION " " + command + "\n";
  for (const OutputFields *group : {&fields, &settings}) {
    for (const auto &[name, value] : *group) lines += "# " + name + ": " + value + "\n";
  }
  return lines;
}

std::string settings_caption(const RunSettings &s) {
  std::vector<std::string> parts;
  if (s.advanced_mode) parts.push_back(*s.advanced_mode ? "advanced mode" : "normal mode");
  if (s.exposure_s) {
    std::string exposure = "exposure " + number(*s.exposure_s * 1e6, "%.4g") + " us";
    // The factor appears only when frames are summed: 10 us with 4 frames reads "exposure 10 us x
    // 4".
    if (s.integration && *s.integration > 1) exposure += " x " + std::to_string(*s.integration);
    parts.push_back(exposure);
  }
  if (s.frame_period_s) parts.push_back("frame " + number(*s.frame_period_s * 1e6, "%.4g") + " us");
  if (s.dead_time_ns) parts.push_back("dead time " + number(*s.dead_time_ns, "%.0f") + " ns");
  if (s.gate) {
    parts.push_back(*s.gate && s.gate_width_percent
                        ? "gate " + number(*s.gate_width_percent, "%.0f") + " %"
                        : std::string("gate off"));
  }
  // The two corrections are named only when known to be on; off and unknown look the same here.
  if (s.dead_time_correction.value_or(false)) parts.push_back("dead-time correction");
  if (s.background_subtraction.value_or(false)) parts.push_back("background subtracted");
  if (s.bits_per_pixel) parts.push_back(std::to_string(*s.bits_per_pixel) + "-bit");
  parts.push_back(s.source);
  std::string caption;
  // Joined by commas and not by "; ", at which write_lag_plot_svg starts a new caption line, so
  // the settings stay together on one line.
  for (const std::string &part : parts) caption += (caption.empty() ? "" : ", ") + part;
  return caption;
}

std::optional<double> saturation_counts(const RunSettings &s) {
  if (!s.bits_per_pixel) return std::nullopt;
  const double largest = *s.bits_per_pixel == 8 ? 255.0 : 65535.0;
  // A correction that is not recorded counts as on, because the detector's limit holds only for
  // uncorrected counts. In that case, or when a factor is missing, the pixel depth alone decides.
  if (s.dead_time_correction.value_or(true) || s.background_subtraction.value_or(true) ||
      !s.exposure_s || !s.dead_time_ns || !s.integration || *s.dead_time_ns <= 0) {
    return largest;
  }
  const double open =
      *s.exposure_s *
      (s.gate.value_or(false) && s.gate_width_percent ? *s.gate_width_percent / 100.0 : 1.0);
  // Rounded down per frame, before the frames are summed, because a remainder does not carry over
  // into the next frame. An exposure of 10 us gated to 50 % with a dead time of 48 ns gives 5000 /
  // 48 = 104 counts, and 4 frames give 416.
  const double per_frame = std::floor(open / (*s.dead_time_ns * 1e-9));
  return std::min(largest, per_frame * *s.integration);
}

}  // namespace fova::cli
