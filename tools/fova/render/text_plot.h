// A curve over a logarithmic lag axis drawn with characters, for a display
// that is redrawn in place on the terminal.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace fova::cli {

// Always height + 2 lines (the value rows, the axis, the lag labels), each
// at most width + 10 characters; points with a lag <= 0 or a non-finite
// value are left out.
std::vector<std::string> text_lag_plot(std::span<const double> tau, std::span<const double> y,
                                       int width, int height);

}  // namespace fova::cli
