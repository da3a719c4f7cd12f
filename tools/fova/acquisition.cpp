/*
 * Turns the command line's acquisition options into camera settings, and camera settings back into
 * text. add_acquisition_options binds the options to the parser, whose final callback checks them
 * together; apply_acquisition then passes them to the camera, and take_snap records. The
 * background comes last in apply_acquisition, because its size is compared with the sub-array the
 * camera's settings hold. Sizes and periods can be computed from the options alone, before a
 * camera is involved.
 */
#include "acquisition.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include <CLI/CLI.hpp>

#include "acquisition_limits.h"
#include "failure.h"
#include "option_ranges.h"
#include "paths.h"

namespace fova::cli {
namespace {

constexpr double step_s = 20e-9;  // the exposure unit

// "A:B", counted from 1, 1 <= A < B <= 32.
std::pair<uint16_t, uint16_t> parse_range(const std::string &text, const char *what) {
  const size_t colon = text.find(':');
  unsigned first = 0;
  unsigned last = 0;
  const char *end = text.data() + text.size();
  // Each number must use up its whole side of the colon, so "3x:5" is refused. An empty or
  // overflowing number leaves its variable at 0, which the range test below refuses.
  const bool parsed =
      colon != std::string::npos &&
      std::from_chars(text.data(), text.data() + colon, first).ptr == text.data() + colon &&
      std::from_chars(text.data() + colon + 1, end, last).ptr == end;
  if (!parsed || first < 1 || last > 32 || first >= last) {
    usage_error(std::string(what) + " must read FIRST:LAST with 1 <= FIRST < LAST <= 32, not '" +
                text + "'");
  }
  return {static_cast<uint16_t>(first), static_cast<uint16_t>(last)};
}

// The mean of the file's first frames, rounded to whole counts; the file was
// checked against the sub-array when the options were parsed.
void upload_background(FOVA_Camera *camera, const std::string &file, uint32_t frames) {
  const std::filesystem::path path = resolve(file);
  std::vector<uint16_t> image(255 * 255);
  std::array<uint16_t, 2> dims{};
  std::vector<double> sum;
  for (uint32_t frame = 1; frame <= frames; ++frame) {
    check(FOVA_ReadFOVAFileFormatImage(path.c_str(), static_cast<int>(frame), image.data(),
                                       dims.data()),
          "FOVA_ReadFOVAFileFormatImage (background)");
    // The first pass creates the sums as zeros; later passes with the same dimensions keep what
    // has been added.
    sum.resize(static_cast<size_t>(dims[0]) * dims[1]);
    for (size_t i = 0; i < sum.size(); ++i) sum[i] += image[i];
  }
  const FOVA_Settings &settings = *camera->link->settings;
  // The settings hold inclusive bounds, hence the + 1: first 0 and last 31 make 32 rows.
  const int rows = settings.row_last - settings.row_first + 1;
  const int cols = settings.col_last - settings.col_first + 1;
  if (dims[0] != rows || dims[1] != cols) {
    throw Failure("the background image " + shown(path) + " is " + std::to_string(dims[0]) + " x " +
                  std::to_string(dims[1]) + " pixels, the sub-array " + std::to_string(rows) +
                  " x " + std::to_string(cols));
  }
  for (size_t i = 0; i < sum.size(); ++i) {
    // The sums are doubles, so the division keeps its fraction for lround: a sum of 11 over 3
    // frames gives 4, where integer division would give 3.
    image[i] = static_cast<uint16_t>(std::lround(sum[i] / frames));
  }
  check(FOVA_Set_Background_Img(camera, image.data()), "FOVA_Set_Background_Img");
  // Subtraction is switched on only after the image has been handed over.
  check(FOVA_Set_Background_Subtraction(camera, 1), "FOVA_Set_Background_Subtraction");
  std::printf("Background: the mean of %s of %s\n", count(frames, "frame").c_str(),
              shown(path).c_str());
}

}  // namespace

SubArray AcquisitionOptions::sub_array() const {
  const auto [row_first, row_last] = parse_range(rows, "--rows");
  const auto [col_first, col_last] = parse_range(cols, "--cols");
  return {row_first, row_last, col_first, col_last};
}

// An empty cause means that nothing in the options calls for 16-bit pixels.
int AcquisitionOptions::bits() const { return sixteen_bit_cause(*this).empty() ? 8 : 16; }

uintmax_t AcquisitionOptions::frame_bytes() const {
  const SubArray area = sub_array();
  // The cast comes first so that the product is formed in the wide type. 32 rows by 32 columns
  // take 1024 bytes with 8-bit pixels and 2048 with 16-bit ones.
  return static_cast<uintmax_t>(area.rows()) * area.cols() * (bits() / 8);
}

double AcquisitionOptions::frame_period_s() const {
  // Without advanced mode a given exposure has no effect here. 1037 steps of 20 ns are 20.74 us,
  // and integrating 10 camera frames makes that 207.4 us.
  const uint16_t steps = advanced ? exposure.value_or(normal_mode_exposure) : normal_mode_exposure;
  return static_cast<double>(steps) * integrate * step_s;
}

// The parser keeps references into options, so that object must outlive the parsing. An empty
// frames_help marks a command that takes no snap: it gets no --frames option, and the final check
// is told so.
void add_acquisition_options(CLI::App &command, AcquisitionOptions &options,
                             const std::string &frames_help) {
  const char *group = "Acquisition";
  const bool snap = !frames_help.empty();
  if (snap) {
    command
        .add_option("-n,--frames", options.frames,
                    frames_help + " (at most 65,536 with 16-bit pixels, 131,072 with 8-bit ones)")
        ->check(between(1, max_snap_frames_8bit))
        ->capture_default_str()
        ->group(group);
  }
  auto *advanced =
      command
          .add_flag("--advanced", options.advanced,
                    "Advanced mode: choose the exposure with -e (normal mode has a fixed 20.74 us "
                    "exposure and 16-bit pixels). " +
                        std::string(pixel_depth_rule))
          ->group(group);
  // The exposure has no stored default: left out, it stays empty and the users of the options fall
  // back to normal_mode_exposure. Giving it without --advanced is a parse error.
  command
      .add_option("-e,--exposure", options.exposure,
                  "Exposure of one camera frame in 20 ns steps (20 ns to 1.31 ms; default 1037, "
                  "the normal-mode exposure; above 52428 the gate timing word wraps, see the "
                  "user guide)")
      ->check(between(1, max_exposure))
      ->needs(advanced)
      ->group(group);
  command.add_option("--integrate", options.integrate, "Camera frames summed into one image")
      ->check(between(1, 65535))
      ->capture_default_str()
      ->group(group);
  command.add_option("--rows", options.rows, "Sub-array rows FIRST:LAST, counted from 1")
      ->capture_default_str()
      ->group(group);
  command.add_option("--cols", options.cols, "Sub-array columns FIRST:LAST, counted from 1")
      ->capture_default_str()
      ->group(group);
  command
      .add_option("--dead-time", options.dead_time_ns,
                  "Dead time in ns: the nearest calibrated value of at least 200 ns is used "
                  "(fova info shows the range this camera gives)")
      ->check(between(0, 65535))
      ->group(group);
  command.add_option("--gate-width", options.gate_width, "Gate on, with this width in percent")
      ->check(between(0, 100))
      ->group(group);
  command.add_option("--gate-shift", options.gate_shift, "Gate on, with this shift (-50..50)")
      ->check(between(-50, 50))
      ->group(group);
  command.add_flag("--dtc", options.dead_time_correction, "Dead-time correction in the camera")
      ->group(group);
  auto *background =
      command
          .add_option("--background", options.background,
                      "Raw or .fova file (a snap saved with --format raw, a stream file) whose "
                      "frames' mean the camera subtracts")
          ->check(CLI::ExistingFile)
          ->group(group);
  command
      .add_option("--background-frames", options.background_frames,
                  "Frames of the --background file averaged, from its first")
      ->check(at_least(1))
      ->capture_default_str()
      ->needs(background)
      ->group(group);
  // Runs after parsing, when the options can be judged together. snap is captured by value because
  // it is a local that is gone by then.
  command.final_callback([&options, snap] { check_acquisition_limits(options, snap); });
}

// Expects options that have passed the parser's checks. Optional values are tested for presence,
// not for being nonzero, so a dead time or gate width of 0 still counts as given.
void apply_acquisition(CameraSession &session, const AcquisitionOptions &options) {
  FOVA_Camera *camera = session.camera();
  check(FOVA_Set_Camera_Par(camera, options.exposure.value_or(normal_mode_exposure), options.frames,
                            options.integrate),
        "FOVA_Set_Camera_Par");
  check(FOVA_Set_DeadTime_Correction(camera, options.dead_time_correction ? 1 : 0),
        "FOVA_Set_DeadTime_Correction");
  if (options.dead_time_ns) {
    check(FOVA_Set_DeadTime(camera, *options.dead_time_ns), "FOVA_Set_DeadTime");
    uint16_t chosen = 0;
    // Looks up the same request again, to print the calibrated value instead of the number asked
    // for.
    check(FOVA_Get_DeadTime(camera, *options.dead_time_ns, &chosen), "FOVA_Get_DeadTime");
    std::printf("Dead time: %u ns (the calibrated value nearest to %u ns)\n",
                static_cast<unsigned>(chosen), static_cast<unsigned>(*options.dead_time_ns));
  }
  // Either gate option turns the gate on, and the other then takes its neutral value: --gate-shift
  // 10 alone means a width of 100 percent.
  if (options.gate_width || options.gate_shift) {
    check(FOVA_Set_Gate_Values(camera, options.gate_shift.value_or(0),
                               options.gate_width.value_or(100)),
          "FOVA_Set_Gate_Values");
    check(FOVA_Set_Gate_Mode(camera, 1), "FOVA_Set_Gate_Mode");
  }
  if (!options.background.empty()) {
    // The frame size of the sub-array counts once the settings are sent.
    check(FOVA_Apply_settings(camera), "FOVA_Apply_settings");
    upload_background(camera, options.background, options.background_frames);
  }
}

// Works from the settings held for the camera, whereas the member function of the same name works
// from the options.
double frame_period_s(const FOVA_Camera &camera) {
  const FOVA_Settings &settings = *camera.link->settings;
  return static_cast<double>(settings.exposure) * settings.n_integ_frames * step_s;
}

std::string describe_settings(const FOVA_Camera &camera) {
  const FOVA_Settings &s = *camera.link->settings;
  std::array<char, 320> line{};
  std::string gate = "gate off";
  if (camera.gate_mode == 1) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "gate width %d %% (code %d), shift code %d",
                  s.gate_width_percent, s.gate_width_code, s.gate_shift_code);
    // The text is copied into the string because the buffer ends with this block.
    gate = text.data();
  }
  // The settings count rows and columns from 0 and the options from 1, so each bound is printed
  // plus one: 0 to 31 reads "rows 1-32". A line too long for the array is cut, not overrun.
  std::snprintf(
      line.data(), line.size(),
      "%s mode, exposure %s x %d, %d x %d pixels (rows %d-%d, columns %d-%d), "
      "%s, dead-time correction %s, background subtraction %s",
      camera.advanced_mode == 1 ? "advanced" : "normal", seconds_text(s.exposure * step_s).c_str(),
      s.n_integ_frames, s.row_last - s.row_first + 1, s.col_last - s.col_first + 1, s.row_first + 1,
      s.row_last + 1, s.col_first + 1, s.col_last + 1, gate.c_str(),
      s.dtc_enabled != 0 ? "on" : "off", camera.background_subtraction == 1 ? "on" : "off");
  return line.data();
}

// The camera must be prepared before the snap is fetched, and each step is checked on its own, so
// an error names the step that failed.
void take_snap(FOVA_Camera *camera) {
  check(FOVA_Prepare_Snap(camera), "FOVA_Prepare_Snap");
  check(FOVA_Get_Snap(camera), "FOVA_Get_Snap");
}

}  // namespace fova::cli
