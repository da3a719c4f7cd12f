/*
 * Marks points with asterisks on a grid of characters, then frames the grid with value labels, an
 * axis and lag labels. A first pass over the points finds the ranges and a second places them;
 * both must skip the same points, or a computed row or column could fall outside the grid. Without
 * a point to draw, the frame still comes back with the same number of lines.
 */
#include "render/text_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "render/svg_plot.h"

namespace fova::cli {
namespace {

constexpr int margin = 10;  // the value labels and the axis

// Ten characters, matching `margin`, for values from -99.9999 to 999.9999.
std::string value_label(double value) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%8.4f |", value);
  return text.data();
}

}  // namespace

std::vector<std::string> text_lag_plot(std::span<const double> tau, std::span<const double> y,
                                       int width, int height) {
  // The x limits are kept as log10 of the lag, and turned back into seconds only for the labels.
  double x_lo = INFINITY, x_hi = -INFINITY, y_lo = INFINITY, y_hi = -INFINITY;
  for (size_t i = 0; i < tau.size() && i < y.size(); ++i) {
    if (!(tau[i] > 0) || !std::isfinite(tau[i]) || !std::isfinite(y[i])) continue;
    x_lo = std::min(x_lo, std::log10(tau[i]));
    x_hi = std::max(x_hi, std::log10(tau[i]));
    y_lo = std::min(y_lo, y[i]);
    y_hi = std::max(y_hi, y[i]);
  }
  std::vector<std::string> grid(static_cast<size_t>(height),
                                std::string(static_cast<size_t>(width), ' '));
  const bool any = x_lo <= x_hi;
  if (any) {
    // Equal limits would divide by zero below. Widened like this, a single lag lands in the first
    // column and a flat curve at mid-height.
    if (x_hi == x_lo) x_hi = x_lo + 1;
    if (y_hi == y_lo) {
      y_lo -= 0.5;
      y_hi += 0.5;
    }
    for (size_t i = 0; i < tau.size() && i < y.size(); ++i) {
      if (!(tau[i] > 0) || !std::isfinite(tau[i]) || !std::isfinite(y[i])) continue;
      // With a width of 61 and lags from 1e-6 to 1e-3, a lag of 1e-5 goes to column 60 / 3 = 20.
      const auto col = std::lround((std::log10(tau[i]) - x_lo) / (x_hi - x_lo) * (width - 1));
      const auto row = std::lround((y_hi - y[i]) / (y_hi - y_lo) * (height - 1));
      grid[static_cast<size_t>(row)][static_cast<size_t>(col)] = '*';
    }
  }
  std::vector<std::string> lines;
  for (int r = 0; r < height; ++r) {
    std::string prefix(margin, ' ');
    prefix[margin - 1] = '|';
    if (any && r == 0) prefix = value_label(y_hi);
    if (any && r == height - 1) prefix = value_label(y_lo);
    lines.push_back(prefix + grid[static_cast<size_t>(r)]);
  }
  lines.push_back(std::string(margin - 1, ' ') + '+' +
                  std::string(static_cast<size_t>(width), '-'));
  std::string labels(static_cast<size_t>(margin + width), ' ');
  if (any) {
    const std::string first = format_seconds(std::pow(10.0, x_lo));
    const std::string last = format_seconds(std::pow(10.0, x_hi));
    labels.replace(margin, first.size(), first);
    // Set flush right, so that the label ends under the last column.
    labels.replace(labels.size() - last.size(), last.size(), last);
    const std::string name = "lag";
    labels.replace(margin + width / 2 - 1, name.size(), name);
  } else {
    const std::string none = "(no curve yet)";
    labels.replace(margin, none.size(), none);
  }
  lines.push_back(labels);
  return lines;
}

}  // namespace fova::cli
