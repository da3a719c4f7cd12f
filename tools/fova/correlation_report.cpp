/*
 * Turns a correlation image into a CSV table, an SVG plot and a printed summary. It first works
 * out how many frame pairs stand behind each lag, and that result decides which lags appear in the
 * outputs. Two index spaces run side by side: the image's own lag numbers, used by the table, and
 * packed vectors holding just the reached lags, used by the plot and the fit. The decay estimate
 * and the exponential fit come last, after both files are written.
 */
#include "correlation_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <sstream>

#include "atomic_file.h"
#include "curve_fit.h"
#include "failure.h"
#include "lag_pairs.h"
#include "paths.h"
#include "render/svg_plot.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

// The lags of an image that carry data: some pair of frames is that far
// apart. The SDK leaves the others at exactly 0.
struct Reached {
  // Indexed by the image's lag number, while `lags` translates a position in a packed vector back
  // to that number.
  std::vector<uint64_t> pairs;  // per lag of the image
  std::vector<size_t> lags;     // indices of the lags with pairs
  uint64_t frames_used = 0;     // the FFT takes a power of two of the frames
};

// The pair counts depend on the algorithm: multi-tau is counted over all frames, the FFT over the
// shorter stretch it really used. A lag with zero pairs stays in `pairs` but gets no entry in
// `lags`.
Reached reached_lags(const CorrIm &image, uint64_t frames) {
  Reached r;
  const bool multi_tau = image.algorithm == 1;
  r.frames_used = multi_tau ? frames : fft_frames_used(frames);
  r.pairs =
      multi_tau ? multi_tau_pairs(image.n_lags, frames) : fft_pairs(image.n_lags, r.frames_used);
  for (size_t k = 0; k < r.pairs.size(); ++k) {
    if (r.pairs[k] > 0) r.lags.push_back(k);
  }
  return r;
}

// Packs the values at the given indices, so element i of the result belongs to at[i]. Vectors
// picked with the same indices stay aligned with each other.
template <typename T>
std::vector<T> picked(const T *values, const std::vector<size_t> &at) {
  std::vector<T> out;
  out.reserve(at.size());
  for (const size_t k : at) out.push_back(values[k]);
  return out;
}

std::string frames_text(uint64_t frames) {
  return grouped(frames) + (frames == 1 ? " frame" : " frames");
}

std::string title_of(const CorrIm &image, const ReportSource &source, const Reached &reached) {
  std::string what = image.algorithm == 1 ? "multi-tau, " : "FFT, ";
  // Both counts are named when they differ: an FFT that used 32,768 of 40,000 frames reads "32,768
  // of 40,000 frames".
  what += reached.frames_used == source.frames
              ? frames_text(source.frames)
              : grouped(reached.frames_used) + " of " + frames_text(source.frames);
  if (!source.of.empty()) what += " of " + source.of;
  return "Intensity autocorrelation (" + what + ")";
}

OutputFields table_fields(const CorrIm &image, const ReportSource &source, const Reached &reached) {
  const bool multi_tau = image.algorithm == 1;
  std::array<char, 32> unit{};
  // The FFT image starts at lag 0, so its unit is the second lag, or 0 when the image has just
  // one. Multi-tau starts at one frame, so its first lag is the unit.
  std::snprintf(unit.data(), unit.size(), "%.9g",
                multi_tau ? image.tau[0] : (image.n_lags > 1 ? image.tau[1] : 0.0));
  OutputFields fields{{"input", source.of.empty() ? "snap" : source.of},
                      {"frames", std::to_string(source.frames)},
                      {"frames_used", std::to_string(reached.frames_used)},
                      {"algorithm", multi_tau ? "multi-tau" : "fft"}};
  if (multi_tau) {
    // Recovers the channel count from the lag count, which is 8 for each channel plus 8 more: 88
    // lags give 88 / 8 - 1 = 10 channels.
    fields.emplace_back("channels", std::to_string(image.n_lags / 8 - 1));
  } else {
    fields.emplace_back("lags", std::to_string(image.n_lags));
  }
  fields.insert(fields.end(),
                {{"lag_unit_s", unit.data()},
                 {"lags_in_image", std::to_string(image.n_lags)},
                 {"lags_left_out", std::to_string(image.n_lags - reached.lags.size()) +
                                       " (no pair of frames that far apart)"},
                 {"pairs", "frame pairs (multi-tau: pairs of 2^c-frame bins) behind the lag"},
                 {"stderr", "g2 / sqrt(pairs), the standard error of one pixel's g2"}});
  return fields;
}

// `mean` must be the full curve, one value for each lag of the image, because it is read with the
// image's lag number. A packed mean would shift the values as soon as a lag in the middle was
// missing, and the same number also indexes tau and pairs.
void write_curves_csv(const fs::path &path, const CorrIm &image, const std::vector<double> &mean,
                      const std::vector<Pixel> &pixels, const ReportSource &source,
                      const Reached &reached) {
  std::ostringstream file;
  file << csv_comment_lines(source.command, table_fields(image, source, reached),
                            source.settings != nullptr ? *source.settings : RunSettings{});
  file << "lag_s,pairs,mean,stderr";
  for (const Pixel &p : pixels) file << ",pixel_" << p.row + 1 << '_' << p.col + 1;
  file << '\n';
  file.precision(9);
  for (const size_t j : reached.lags) {
    file << image.tau[j] << ',' << reached.pairs[j] << ',' << mean[j] << ','
         << g2_standard_error(mean[j], reached.pairs[j]);
    for (const Pixel &p : pixels) {
      // Curves lie pixel after pixel, each n_lags long, with pixels in row order. With 32 columns
      // and 88 lags, row 1, column 2 is pixel 34 and its curve starts at 34 * 88 = 2,992.
      file << ','
           << image.curves[static_cast<size_t>(p.row * source.cols + p.col) * image.n_lags + j];
    }
    file << '\n';
  }
  write_file_atomically(path, file.str());
}

void warn_left_out(const CorrIm &image, const ReportSource &source, const Reached &reached) {
  const size_t left_out = static_cast<size_t>(image.n_lags) - reached.lags.size();
  if (left_out == 0) return;
  if (reached.lags.empty()) {
    std::fprintf(stderr,
                 "fova: WARNING: all %d lags are left out of the table, the plot and the fit: %s "
                 "makes no pair of frames\n",
                 image.n_lags, frames_text(source.frames).c_str());
    return;
  }
  // Since the reached lags come first, their count is also the index of the first one left out:
  // with 70 of 88 reached, 18 are missing and tau[70] is the shortest of them.
  const size_t first = reached.lags.size();  // the unreached lags are the longest
  std::fprintf(stderr,
               "fova: WARNING: %zu of %d lags (%s and longer) are left out of the table, the plot "
               "and the fit: no two of the %s are that far apart (multi-tau lags of 2^c (9 + j) "
               "frames need more than 9 + j bins of 2^c frames); take more frames to reach them\n",
               left_out, image.n_lags, format_seconds(image.tau[first]).c_str(),
               frames_text(source.frames).c_str());
}

void print_fit(const std::vector<double> &tau, const std::vector<double> &mean, size_t first,
               double max_lag, uint64_t frames) {
  // Applies the same test as fit_exponential does to its points, so the count in the message is
  // the one the fit would work with. Keep the two conditions alike.
  size_t usable = 0;
  for (size_t j = first; j < tau.size(); ++j) {
    if (tau[j] > 0 && tau[j] <= max_lag && std::isfinite(mean[j])) ++usable;
  }
  if (usable < min_fit_lags) {
    std::printf(
        "Correlation time: not fitted: %zu lag%s up to %s (a tenth of the %s) carr%s data; the "
        "fit needs at least %zu (take more frames)\n",
        usable, usable == 1 ? "" : "s", format_seconds(max_lag).c_str(),
        frames_text(frames).c_str(), usable == 1 ? "ies" : "y", min_fit_lags);
    return;
  }
  // Both spans drop the same leading entries, which keeps each lag beside its value.
  const ExponentialFit fit =
      fit_exponential(std::span(tau).subspan(first), std::span(mean).subspan(first), max_lag);
  if (fit.found) {
    std::printf(
        "Correlation time: %s (fit of A exp(-lag/tc) + c to the mean curve: A %.4g, c %.4f)\n",
        format_seconds(fit.time).c_str(), fit.amplitude, fit.offset);
  } else {
    std::printf("Correlation time: none found (the mean curve shows no decay within its lags)\n");
  }
}

}  // namespace

std::vector<Pixel> chosen_pixels(const std::vector<std::string> &given, int rows, int cols) {
  std::vector<Pixel> pixels;
  for (const std::string &text : given) {
    int row = 0;
    int col = 0;
    char colon = 0;
    // The separator is read as a character and compared, so "3x5" is refused although three items
    // were scanned. "3:5" passes and is stored as row 2, column 4.
    if (std::sscanf(text.c_str(), "%d%c%d", &row, &colon, &col) != 3 || colon != ':' || row < 1 ||
        row > rows || col < 1 || col > cols) {
      usage_error("--pixel must read ROW:COL within the " + std::to_string(rows) + " x " +
                  std::to_string(cols) + " sub-array, not '" + text + "'");
    }
    pixels.push_back({row - 1, col - 1});
  }
  if (pixels.empty()) {
    // Quarter points of each side: a 32 x 32 frame gives rows and columns 8 and 24. Integer
    // division keeps 3 * rows / 4 below rows, so even a single row stays in range.
    for (const int r : {rows / 4, 3 * rows / 4}) {
      for (const int c : {cols / 4, 3 * cols / 4}) pixels.push_back({r, c});
    }
  }
  return pixels;
}

// Values that are not finite are left out of both sum and count, so one bad pixel cannot spoil a
// lag. A lag without a finite value becomes NaN, which the fit later skips.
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
  // Only the last extension is dropped: "run.a.dat" gives "run.a.svg" and "run.a.csv". A plot path
  // of the user's own does not move the table, which stays beside the image.
  const fs::path stem = fs::path(image).replace_extension();
  return {image, plot.empty() ? fs::path(stem).concat(".svg") : resolve(plot),
          fs::path(stem).concat(".csv")};
}

std::string grouped(uint64_t count) {
  const std::string digits = std::to_string(count);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits remains: in "32768" that is before index
    // 2, with three left. The test on i keeps "123" from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

double fit_max_lag(uint64_t frames, double lag_unit_s) {
  // With 32,768 frames and a unit of 10 microseconds the series lasts 327.68 ms, so the fit stops
  // at 32.768 ms.
  return static_cast<double>(frames) * lag_unit_s / 10;
}

void report_correlation(const CorrIm &image, const ReportSource &source,
                        const std::vector<Pixel> &pixels, const ReportFiles &files) {
  const bool multi_tau = image.algorithm == 1;
  const Reached reached = reached_lags(image, source.frames);
  const std::vector<double> tau = picked(image.tau, reached.lags);
  std::printf("Correlation image %s: %s, %d lags from %s to %s, %d pixels\n",
              shown(files.image).c_str(), multi_tau ? "multi-tau" : "FFT", image.n_lags,
              format_seconds(image.tau[0]).c_str(),
              format_seconds(image.tau[image.n_lags - 1]).c_str(), image.n_pixels);
  warn_left_out(image, source, reached);

  // The full mean goes to the table and the packed one to the plot and the fit; they must not be
  // swapped.
  const std::vector<double> all_mean = mean_curve(image);
  const std::vector<double> mean = picked(all_mean.data(), reached.lags);
  std::vector<double> band;
  for (size_t i = 0; i < mean.size(); ++i) {
    // `i` is a packed position, so the pair count has to be looked up through the image's lag
    // number.
    band.push_back(g2_standard_error(mean[i], reached.pairs[reached.lags[i]]));
  }
  std::vector<Curve> curves{{"mean of all pixels", tau, mean, true, band}};
  for (const Pixel &p : pixels) {
    const double *curve =
        image.curves + static_cast<size_t>(p.row * source.cols + p.col) * image.n_lags;
    curves.push_back({"pixel " + std::to_string(p.row + 1) + ":" + std::to_string(p.col + 1),
                      tau,
                      picked(curve, reached.lags),
                      false,
                      {}});
  }
  const RunSettings settings = source.settings != nullptr ? *source.settings : RunSettings{};
  write_lag_plot_svg(files.plot, title_of(image, source, reached), "g2(lag)", curves,
                     settings_caption(settings) +
                         "; band: g2 / sqrt(pairs), the standard error of one pixel's g2");
  write_curves_csv(files.table, image, all_mean, pixels, source, reached);
  std::printf("Curves: %s (mean and %zu pixels), plot %s\n", shown(files.table).c_str(),
              pixels.size(), shown(files.plot).c_str());

  // The FFT curve starts at lag 0, where the counts' own noise sits.
  const size_t first = multi_tau ? 0 : 1;
  // Guards the reads of mean[first] and tau[first] below. An FFT image where lag 0 alone is
  // reached ends here, as does one without reached lags.
  if (first >= mean.size()) {
    std::printf("Correlation time: not fitted: no lag carries data\n");
    return;
  }
  const double decay = decay_lag(tau, mean, first);
  std::printf("Mean curve: %.4f at %s", mean[first], format_seconds(tau[first]).c_str());
  if (std::isfinite(decay)) {
    std::printf(", falls to 1/e of its excess over 1 at %s", format_seconds(decay).c_str());
  }
  std::printf("\n");
  // The lag of one frame: the first multi-tau lag, the second FFT lag.
  const double lag_unit = image.tau[multi_tau ? 0 : std::min<int32_t>(1, image.n_lags - 1)];
  // The limit follows the frames really used, so an FFT over part of the series is not fitted at
  // lags too long for that part.
  print_fit(tau, mean, first, fit_max_lag(reached.frames_used, lag_unit), reached.frames_used);
}

}  // namespace fova::cli
