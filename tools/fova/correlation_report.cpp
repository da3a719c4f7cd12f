#include "correlation_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <sstream>

#include "atomic_file.h"
#include "curve_fit.h"
#include "failure.h"
#include "paths.h"
#include "render/svg_plot.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

void write_curves_csv(const fs::path &path, const CorrIm &image, const std::vector<double> &mean,
                      const std::vector<Pixel> &pixels, int cols) {
  std::ostringstream file;
  file << "lag_s,mean";
  for (const Pixel &p : pixels) file << ",pixel_" << p.row + 1 << '_' << p.col + 1;
  file << '\n';
  file.precision(9);
  for (int32_t j = 0; j < image.n_lags; ++j) {
    file << image.tau[j] << ',' << mean[static_cast<size_t>(j)];
    for (const Pixel &p : pixels) {
      file << ',' << image.curves[static_cast<size_t>(p.row * cols + p.col) * image.n_lags + j];
    }
    file << '\n';
  }
  write_file_atomically(path, file.str());
}

}  // namespace

std::vector<Pixel> chosen_pixels(const std::vector<std::string> &given, int rows, int cols) {
  std::vector<Pixel> pixels;
  for (const std::string &text : given) {
    int row = 0;
    int col = 0;
    char colon = 0;
    if (std::sscanf(text.c_str(), "%d%c%d", &row, &colon, &col) != 3 || colon != ':' || row < 1 ||
        row > rows || col < 1 || col > cols) {
      usage_error("--pixel must read ROW:COL within the " + std::to_string(rows) + " x " +
                  std::to_string(cols) + " sub-array, not '" + text + "'");
    }
    pixels.push_back({row - 1, col - 1});
  }
  if (pixels.empty()) {
    for (const int r : {rows / 4, 3 * rows / 4}) {
      for (const int c : {cols / 4, 3 * cols / 4}) pixels.push_back({r, c});
    }
  }
  return pixels;
}

std::vector<double> mean_curve(const CorrIm &image) {
  std::vector<double> mean(static_cast<size_t>(image.n_lags), 0.0);
  for (int32_t j = 0; j < image.n_lags; ++j) {
    double sum = 0;
    int used = 0;
    for (int32_t p = 0; p < image.n_pixels; ++p) {
      const double v = image.curves[static_cast<size_t>(p) * image.n_lags + j];
      if (std::isfinite(v)) {
        sum += v;
        ++used;
      }
    }
    mean[static_cast<size_t>(j)] = used > 0 ? sum / used : NAN;
  }
  return mean;
}

ReportFiles report_files(const fs::path &image, const std::string &plot) {
  const fs::path stem = fs::path(image).replace_extension();
  return {image, plot.empty() ? fs::path(stem).concat(".svg") : resolve(plot),
          fs::path(stem).concat(".csv")};
}

double fit_max_lag(uint64_t frames, double lag_unit_s) {
  return static_cast<double>(frames) * lag_unit_s / 10;
}

void report_correlation(const CorrIm &image, uint64_t frames, int cols,
                        const std::vector<Pixel> &pixels, const ReportFiles &files,
                        const std::string &title) {
  const bool multi_tau = image.algorithm == 1;
  std::printf("Correlation image %s: %s, %d lags from %s to %s, %d pixels\n",
              shown(files.image).c_str(), multi_tau ? "multi-tau" : "FFT", image.n_lags,
              format_seconds(image.tau[0]).c_str(),
              format_seconds(image.tau[image.n_lags - 1]).c_str(), image.n_pixels);

  const std::vector<double> tau(image.tau, image.tau + image.n_lags);
  const std::vector<double> mean = mean_curve(image);
  std::vector<Curve> curves{{"mean of all pixels", tau, mean, true}};
  for (const Pixel &p : pixels) {
    const double *curve = image.curves + static_cast<size_t>(p.row * cols + p.col) * image.n_lags;
    curves.push_back({"pixel " + std::to_string(p.row + 1) + ":" + std::to_string(p.col + 1), tau,
                      std::vector<double>(curve, curve + image.n_lags), false});
  }
  write_lag_plot_svg(files.plot, title, "g2(lag)", curves);
  write_curves_csv(files.table, image, mean, pixels, cols);
  std::printf("Curves: %s (mean and %zu pixels), plot %s\n", shown(files.table).c_str(),
              pixels.size(), shown(files.plot).c_str());

  // The FFT curve starts at lag 0, where the counts' own noise sits.
  const size_t first = multi_tau ? 0 : 1;
  if (first >= mean.size()) return;
  const double decay = decay_lag(tau, mean, first);
  std::printf("Mean curve: %.4f at %s", mean[first], format_seconds(tau[first]).c_str());
  if (std::isfinite(decay)) {
    std::printf(", falls to 1/e of its excess over 1 at %s", format_seconds(decay).c_str());
  }
  std::printf("\n");
  // The lag of one frame: the first multi-tau lag, the second FFT lag.
  const double lag_unit = tau[multi_tau ? 0 : std::min<size_t>(1, tau.size() - 1)];
  const ExponentialFit fit = fit_exponential(
      std::span(tau).subspan(first), std::span(mean).subspan(first), fit_max_lag(frames, lag_unit));
  if (fit.found) {
    std::printf(
        "Correlation time: %s (fit of A exp(-lag/tc) + c to the mean curve: A %.4g, c %.4f)\n",
        format_seconds(fit.time).c_str(), fit.amplitude, fit.offset);
  } else {
    std::printf("Correlation time: none found (the mean curve shows no decay within its lags)\n");
  }
}

}  // namespace fova::cli
