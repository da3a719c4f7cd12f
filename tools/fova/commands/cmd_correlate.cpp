// fova correlate: the correlation image of a snap (multi-tau channels or FFT
// lags), or with a file argument that of a whole ".fova" file set, saved to
// a file, with the mean curve and a few pixels' curves as CSV and as an SVG
// plot over a logarithmic lag axis. The outputs are checked before the
// camera opens or the set is read.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition.h"
#include "commands/commands.h"
#include "correlate_file.h"
#include "correlation_report.h"
#include "failure.h"
#include "lag_pairs.h"
#include "message_capture.h"
#include "output_checks.h"
#include "paths.h"
#include "snap_output.h"
#include "stream_manifest.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

// The correlation image of the snap. The SDK's own notice that an FFT
// leaves frames out ("... Look at the manualfor further details.") points at
// a manual the user does not have; fova says what happened instead. Every
// other line of the SDK is shown as it came.
void correlate_snap(FOVA_Camera *camera) {
  constexpr std::string_view fft_notice =
      "(WARNING) FOVA_Correlation_Img: Not all the acquired images can be used";
  const uint64_t frames = camera->snap_settings.n_frames > 0 ? camera->snap_settings.n_frames : 0;
  int result = RES_OK;
  {
    MessageCapture capture([frames](std::string_view line) {
      if (line.starts_with(fft_notice)) {
        std::fprintf(stderr,
                     "fova: warning: the FFT correlation takes a power of two of the frames: "
                     "%s of the %s are used (take a power of two to use them all)\n",
                     grouped(fft_frames_used(frames)).c_str(), grouped(frames).c_str());
      } else {
        std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
      }
    });
    result = FOVA_Correlation_Img(camera);
  }
  check(result, "FOVA_Correlation_Img");
}

constexpr const char *default_output = "correlation.corr";

struct CorrelateOptions {
  ModuleOptions module;
  AcquisitionOptions acquisition;
  std::string algorithm = "multi-tau";
  int32_t channels = 10;
  int32_t lags = 64;
  std::string output;
  std::string plot;
  std::vector<std::string> pixels;
  std::string file;
  std::optional<double> frame_time_s;
  bool overwrite = false;
};

// A correlation image file: a header of three int32, then curves and lags.
uintmax_t correlation_file_bytes(int32_t lags, int pixels) {
  return 12 + uintmax_t{8} * static_cast<uintmax_t>(lags) * (static_cast<uintmax_t>(pixels) + 1);
}

void run_snap(const CorrelateOptions &options) {
  const ReportFiles files =
      report_files(resolve(options.output.empty() ? default_output : options.output), options.plot);
  const bool multi_tau = options.algorithm == "multi-tau";
  const SubArray area = options.acquisition.sub_array();
  const std::vector<Pixel> pixels = chosen_pixels(options.pixels, area.rows(), area.cols());
  check_output_files({files.image, files.plot, files.table}, options.overwrite);
  const int32_t lags = multi_tau ? 8 * (options.channels + 1) : options.lags;
  check_free_space(files.image, correlation_file_bytes(lags, area.rows() * area.cols()));

  CameraSession session(options.module, area, options.acquisition.mode());
  apply_acquisition(session, options.acquisition);
  FOVA_Camera *camera = session.camera();
  check(FOVA_Set_Correlation_Mode(camera, multi_tau ? 1 : 0,
                                  multi_tau ? options.channels : options.lags, 1),
        "FOVA_Set_Correlation_Mode");
  take_snap(camera);
  print_snap_summary(camera);
  correlate_snap(camera);
  check(FOVA_Save_Correlation_Img(camera, files.image.c_str()), "FOVA_Save_Correlation_Img");
  const RunSettings settings = camera_settings(session, options.module, options.acquisition);
  report_correlation(
      *camera->corr_image,
      {camera->snap_settings.n_frames > 0 ? static_cast<uint64_t>(camera->snap_settings.n_frames)
                                          : 0,
       area.cols(), &settings, "correlate", ""},
      pixels, files);
}

// A file is correlated without a camera: the options that set one up, or
// choose the FFT, would be silently ignored.
void refuse_camera_options(const CLI::App &command) {
  static const std::set<std::string> file_options{"file",        "--channels", "--output",
                                                  "--plot",      "--pixel",    "--frame-time",
                                                  "--overwrite", "--help"};
  for (const CLI::Option *option : command.get_options()) {
    if (option->count() == 0 || file_options.contains(option->get_name())) continue;
    usage_error(option->get_name() + " sets up a camera snap; it does not apply to a file");
  }
}

// The lag unit: the frame period the set's manifest records, or the one
// given, which wins (a recording whose settings were changed on purpose, or
// a manifest of another run).
double chosen_frame_time(const std::optional<double> &given,
                         const std::optional<StreamManifest> &manifest) {
  if (const std::optional<double> period = frame_period(given, manifest)) return *period;
  if (manifest) {
    usage_error(shown(manifest->path) +
                " does not record the frame time: give --frame-time SECONDS (20.74e-6 in "
                "normal mode; exposure x integrated frames x 20e-9 in advanced mode)");
  }
  usage_error(
      "the set has no manifest (BASE.fova.json), and a .fova file does not record the frame "
      "time: give --frame-time SECONDS (20.74e-6 in normal mode; exposure x integrated "
      "frames x 20e-9 in advanced mode)");
}

void run_correlate(const CorrelateOptions &options, const CLI::App &command) {
  if (options.file.empty()) {
    run_snap(options);
    return;
  }
  refuse_camera_options(command);
  const fs::path first = resolve(options.file);
  const std::optional<fs::path> base = stream_base_of(first);
  const std::optional<StreamManifest> manifest =
      base ? find_stream_manifest(*base) : std::optional<StreamManifest>();
  const double frame_time_s = chosen_frame_time(options.frame_time_s, manifest);
  const fs::path output = !options.output.empty() ? resolve(options.output)
                          : base                  ? fs::path(base->string() + ".corr")
                                                  : fs::path(first).replace_extension(".corr");
  const ReportFiles files = report_files(output, options.plot);
  check_output_files({files.image, files.plot, files.table}, options.overwrite);
  std::optional<RunSettings> settings;
  if (manifest) settings = manifest_settings(*manifest);
  correlate_file(
      {first, options.channels, frame_time_s, output, options.plot, options.pixels, settings});
}

}  // namespace

void add_correlate(CLI::App &program, Commands &commands) {
  auto options = std::make_shared<CorrelateOptions>();
  options->acquisition.frames = 20000;
  CLI::App *command = program.add_subcommand(
      "correlate",
      "Take a snap and compute its correlation image, with a plot of the curves; with a FILE, "
      "correlate a whole .fova file set instead");
  CLI::Option *file = command->add_option(
      "file", options->file,
      "A .fova file (the first of its set: BASE.fova, BASE2.fova, ... are read in "
      "order) or a raw image file to correlate instead of a snap; multi-tau only");
  command
      ->add_option("--frame-time", options->frame_time_s,
                   "Seconds from one frame of FILE to the next, the lag unit (default: the "
                   "frame period in the set's manifest BASE.fova.json; required without one)")
      ->needs(file);
  command->add_option("--algorithm", options->algorithm, "multi-tau or fft")
      ->check(CLI::IsMember({"multi-tau", "fft"}))
      ->capture_default_str();
  command->add_option("--channels", options->channels, "Multi-tau channels (8 lags each, + 8)")
      ->check(CLI::Range(1, 24))
      ->capture_default_str();
  command->add_option("--lags", options->lags, "FFT lag points")
      ->check(CLI::Range(3, 1 << 20))
      ->capture_default_str();
  command->add_option("-o,--output", options->output,
                      std::string("Correlation image file (default: ") + default_output +
                          "; with FILE, BASE.corr beside the set)");
  command->add_option("--plot", options->plot, "SVG plot (default: named after the output)");
  command->add_flag("--overwrite", options->overwrite,
                    "Replace files already there (each once the new one is complete)");
  command->add_option("--pixel", options->pixels,
                      "ROW:COL of a pixel whose curve to plot, counted from 1 within the "
                      "sub-array (repeatable; default: four pixels)");
  add_acquisition_options(*command, options->acquisition, "Frames in the snap");
  add_module_options(*command, options->module, ModuleUse::camera);
  commands.push_back({command, [options, command] { run_correlate(*options, *command); }});
}

}  // namespace fova::cli
