// fova correlate: a snap, its correlation image (multi-tau channels or FFT
// lags) saved to a file, the mean curve and a few pixels' curves as CSV and
// as an SVG plot over a logarithmic lag axis.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include <CLI/CLI.hpp>

#include "acquisition.h"
#include "commands.h"
#include "failure.h"
#include "paths.h"
#include "pending_sdk.h"
#include "snap_output.h"
#include "svg_plot.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

// Records a snap, has the SDK correlate it and writes the correlation image, a CSV table and an
// SVG plot. The parser fills one options struct and run_correlate works through it: paths and
// pixels are settled before the camera opens, then settings, snap, correlation and save follow in
// that order. The mean, pixel and decay figures are taken from the image held by the camera, so
// the session has to stay open until they are read. Its curves lie one pixel after another, n_lags
// values each.
struct CorrelateOptions {
  ModuleOptions module;
  AcquisitionOptions acquisition;
  std::string algorithm = "multi-tau";
  int32_t channels = 10;
  int32_t lags = 64;
  std::string output = "correlation.corr";
  std::string plot;
  std::vector<std::string> pixels;
};

// Zero-based so that it can index the curves; chosen_pixels takes off the 1 of the command line's
// counting and the labels add it back.
struct Pixel {
  int row;  // within the sub-array, from 0
  int col;
};

std::vector<Pixel> chosen_pixels(const std::vector<std::string> &given, int rows, int cols) {
  std::vector<Pixel> pixels;
  for (const std::string &text : given) {
    int row = 0;
    int col = 0;
    char colon = 0;
    // %c accepts whatever character follows the row, so the colon needs its own test: "5,7" also
    // converts three items but is refused.
    if (std::sscanf(text.c_str(), "%d%c%d", &row, &colon, &col) != 3 || colon != ':' || row < 1 ||
        row > rows || col < 1 || col > cols) {
      usage_error("--pixel must read ROW:COL within the " + std::to_string(rows) + " x " +
                  std::to_string(cols) + " sub-array, not '" + text + "'");
    }
    pixels.push_back({row - 1, col - 1});
  }
  if (pixels.empty()) {
    // With 32 x 32 pixels this picks rows and columns 8 and 24, labelled 9 and 25. The division
    // rounds down, so 3 * rows / 4 stays below rows for any size from 1 up.
    for (const int r : {rows / 4, 3 * rows / 4}) {
      for (const int c : {cols / 4, 3 * cols / 4}) pixels.push_back({r, c});
    }
  }
  return pixels;
}

// The average over the pixels whose value is finite, lag by lag.
std::vector<double> mean_curve(const CorrIm &image) {
  std::vector<double> mean(static_cast<size_t>(image.n_lags), 0.0);
  for (int32_t j = 0; j < image.n_lags; ++j) {
    double sum = 0;
    int used = 0;
    for (int32_t p = 0; p < image.n_pixels; ++p) {
      // The cast comes first so that the product is formed in size_t. With 64 lags, lag 5 of pixel
      // 2 is element 2 * 64 + 5 = 133.
      const double v = image.curves[static_cast<size_t>(p) * image.n_lags + j];
      if (std::isfinite(v)) {
        sum += v;
        ++used;
      }
    }
    // The divisor is counted anew for each lag, so a pixel with a NaN there does not pull the mean
    // down. A lag without a finite value becomes NaN, which decay_lag steps over.
    mean[static_cast<size_t>(j)] = used > 0 ? sum / used : NAN;
  }
  return mean;
}

// The first lag at which curve - 1 has fallen to 1/e of its value at lag
// index `from`, interpolated on the log lag axis; NaN when it never does.
double decay_lag(const std::vector<double> &tau, const std::vector<double> &curve, size_t from) {
  // The negated comparison also turns away a NaN start, which "curve[from] <= 1.0" would let
  // through.
  if (from >= curve.size() || !(curve[from] > 1.0)) return NAN;
  const double target = (curve[from] - 1.0) / std::exp(1.0);
  for (size_t j = from + 1; j < curve.size(); ++j) {
    const double now = curve[j] - 1.0;
    if (!std::isfinite(now) || tau[j] <= 0) continue;
    if (now <= target) {
      const double before = curve[j - 1] - 1.0;
      // Example: a curve starting at 1.5 has the target 0.5 / e = 0.184. If the excess goes from
      // 0.3 at 1 ms to 0.1 at 2 ms, w is 0.58 and the result 2^0.58 = 1.50 ms. After a NaN point
      // the comparison is false, and w = 1 gives the lag of this point itself.
      const double w = before > now ? (before - target) / (before - now) : 1.0;
      return std::exp(std::log(tau[j - 1]) + w * (std::log(tau[j]) - std::log(tau[j - 1])));
    }
  }
  return NAN;
}

void write_curves_csv(const fs::path &path, const CorrIm &image, const std::vector<double> &mean,
                      const std::vector<Pixel> &pixels, int cols) {
  std::ofstream file(path);
  file << "lag_s,mean";
  for (const Pixel &p : pixels) file << ",pixel_" << p.row + 1 << '_' << p.col + 1;
  file << '\n';
  file.precision(9);
  for (int32_t j = 0; j < image.n_lags; ++j) {
    file << image.tau[j] << ',' << mean[static_cast<size_t>(j)];
    for (const Pixel &p : pixels) {
      // cols must be the width of the sub-array, since pixels are numbered row by row within it:
      // row 8, column 24 of 32 columns is pixel 280.
      file << ',' << image.curves[static_cast<size_t>(p.row * cols + p.col) * image.n_lags + j];
    }
    file << '\n';
  }
  // Stream errors stick, so this one test catches a failed open as well as a failed write.
  if (!file.flush()) throw Failure("cannot write " + path.string());
}

void run_correlate(const CorrelateOptions &options) {
  FOVA_REQUIRE(FOVA_Correlation_Img);
  FOVA_REQUIRE(FOVA_Save_Correlation_Img);
  const fs::path output = resolve(options.output);
  // Only the last extension goes: "run.a.corr" leads to "run.a.svg" and "run.a.csv" in the same
  // folder.
  fs::path stem = output;
  stem.replace_extension();
  const fs::path plot =
      options.plot.empty() ? fs::path(stem).concat(".svg") : resolve(options.plot);
  const fs::path table = fs::path(stem).concat(".csv");
  const bool multi_tau = options.algorithm == "multi-tau";
  const SubArray area = options.acquisition.sub_array();
  const std::vector<Pixel> pixels = chosen_pixels(options.pixels, area.rows(), area.cols());

  CameraSession session(options.module, area, options.acquisition.mode());
  apply_acquisition(session, options.acquisition);
  FOVA_Camera *camera = session.camera();
  // One argument carries either the channels or the FFT lags, depending on the mode before it.
  check(FOVA_Set_Correlation_Mode(camera, multi_tau ? 1 : 0,
                                  multi_tau ? options.channels : options.lags, 1),
        "FOVA_Set_Correlation_Mode");
  take_snap(camera);
  print_snap_summary(camera);
  check(FOVA_Correlation_Img(camera), "FOVA_Correlation_Img");
  check(FOVA_Save_Correlation_Img(camera, output.c_str()), "FOVA_Save_Correlation_Img");
  const CorrIm &image = *camera->corr_image;
  std::printf("Correlation image %s: %s, %d lags from %s to %s, %d pixels\n", shown(output).c_str(),
              multi_tau ? "multi-tau" : "FFT", image.n_lags, format_seconds(image.tau[0]).c_str(),
              format_seconds(image.tau[image.n_lags - 1]).c_str(), image.n_pixels);

  const std::vector<double> tau(image.tau, image.tau + image.n_lags);
  const std::vector<double> mean = mean_curve(image);
  std::vector<Curve> curves{{"mean of all pixels", tau, mean, true}};
  for (const Pixel &p : pixels) {
    const double *curve =
        image.curves + static_cast<size_t>(p.row * area.cols() + p.col) * image.n_lags;
    curves.push_back({"pixel " + std::to_string(p.row + 1) + ":" + std::to_string(p.col + 1), tau,
                      std::vector<double>(curve, curve + image.n_lags), false});
  }
  write_lag_plot_svg(plot,
                     std::string("Intensity autocorrelation (") +
                         (multi_tau ? "multi-tau" : "FFT") + ", " +
                         std::to_string(camera->snap_settings.n_frames) + " frames)",
                     "g2(lag)", curves);
  write_curves_csv(table, image, mean, pixels, area.cols());
  std::printf("Curves: %s (mean and %zu pixels), plot %s\n", shown(table).c_str(), pixels.size(),
              shown(plot).c_str());

  // The FFT curve starts at lag 0, where the counts' own noise sits.
  const size_t first = multi_tau ? 0 : 1;
  // The FFT case starts at index 1, which exists only if the image has at least two lags.
  if (first < mean.size()) {
    const double decay = decay_lag(tau, mean, first);
    std::printf("Mean curve: %.4f at %s", mean[first], format_seconds(tau[first]).c_str());
    if (std::isfinite(decay)) {
      std::printf(", falls to 1/e of its excess over 1 at %s", format_seconds(decay).c_str());
    }
    std::printf("\n");
  }
}

}  // namespace

void add_correlate(CLI::App &program, Commands &commands) {
  auto options = std::make_shared<CorrelateOptions>();
  // Set before the options are registered, so it is the value that stays when the user gives no
  // frame count.
  options->acquisition.frames = 20000;
  CLI::App *command = program.add_subcommand(
      "correlate", "Take a snap and compute its correlation image, with a plot of the curves");
  command->add_option("--algorithm", options->algorithm, "multi-tau or fft")
      ->check(CLI::IsMember({"multi-tau", "fft"}))
      ->capture_default_str();
  command->add_option("--channels", options->channels, "Multi-tau channels (8 lags each, + 8)")
      ->check(CLI::Range(1, 24))
      ->capture_default_str();
  command->add_option("--lags", options->lags, "FFT lag points")
      ->check(CLI::Range(3, 1 << 20))
      ->capture_default_str();
  command->add_option("-o,--output", options->output, "Correlation image file")
      ->capture_default_str();
  command->add_option("--plot", options->plot, "SVG plot (default: named after the output)");
  command->add_option("--pixel", options->pixels,
                      "ROW:COL of a pixel whose curve to plot, counted from 1 within the "
                      "sub-array (repeatable; default: four pixels)");
  add_acquisition_options(*command, options->acquisition, "Frames in the snap");
  add_module_options(*command, options->module, ModuleUse::camera);
  // The parser writes into the struct after this function has returned; the shared pointer held by
  // the lambda keeps it alive until the command runs.
  commands.push_back({command, [options] { run_correlate(*options); }});
}

}  // namespace fova::cli
