// Correlation curves drawn as an SVG plot over a logarithmic lag axis.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace fova::cli {

struct Curve {
  std::string label;
  std::vector<double> x;  // lag in seconds; points with x <= 0 are left out
  std::vector<double> y;  // non-finite points are left out
  bool emphasised = false;
  // The uncertainty of each point, drawn as a band of y +- error; empty for
  // none, infinite where the point is unknown.
  std::vector<double> error = {};
};

// `caption`, when given, goes under the plot (the settings of the data).
// Throws a Failure when the file cannot be written.
void write_lag_plot_svg(const std::filesystem::path &path, const std::string &title,
                        const std::string &y_label, std::span<const Curve> curves,
                        const std::string &caption = "");

// "20.7 us", "1.5 ms": a time for tick labels and messages.
std::string format_seconds(double seconds);

}  // namespace fova::cli
