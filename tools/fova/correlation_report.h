// What `fova correlate` and `fova stream --correlate` show of a correlation
// image once it is saved: the mean curve and a few pixels' curves as CSV and
// as an SVG plot, and the lines that read the decay off the mean curve.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "run_settings.h"

namespace fova::cli {

struct Pixel {
  int row;  // within the frame, from 0
  int col;
};

// The pixels given as ROW:COL (counted from 1) to --pixel, or four spread
// over the frame when none is given; throws a usage error for a bad one.
std::vector<Pixel> chosen_pixels(const std::vector<std::string> &given, int rows, int cols);

// The average over the pixels whose value is finite, lag by lag.
std::vector<double> mean_curve(const CorrIm &image);

struct ReportFiles {
  std::filesystem::path image;  // the correlation image file
  std::filesystem::path plot;   // SVG
  std::filesystem::path table;  // CSV
};

// The plot given, or one named after the image file, and the table beside it.
ReportFiles report_files(const std::filesystem::path &image, const std::string &plot);

// The lags an exponential is fitted over: a tenth of the series of
// `frames`, whose lags are the multiples of `lag_unit_s`.
double fit_max_lag(uint64_t frames, double lag_unit_s);

// "32,768": a count as people write it.
std::string grouped(uint64_t count);

// What a report is made of besides the image: the frames correlated, the
// settings they were taken with, the command and what was correlated (a
// file name, or empty for a snap) for the title.
struct ReportSource {
  uint64_t frames = 0;
  int cols = 0;
  const RunSettings *settings = nullptr;
  std::string command;
  std::string of;
};

// Writes the plot and the table and prints the summary of the saved image.
// Lags no pair of frames reaches are left out of all three, with a warning
// that counts them; the plot shows the standard error of the mean curve as
// a band, wide where few pairs stand behind a lag.
void report_correlation(const CorrIm &image, const ReportSource &source,
                        const std::vector<Pixel> &pixels, const ReportFiles &files);

}  // namespace fova::cli
