// How the live view fits a terminal: the image binned until it fits the
// columns and lines there are, the lines below it wrapped to the width.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "terminal.h"

namespace fova::cli {

struct BinnedImage {
  std::vector<double> values;  // rows x cols, row by row
  int rows = 0;
  int cols = 0;
  int factor = 1;  // camera pixels per side of a shown pixel
};

// The smallest binning that leaves `text_lines` lines below the image (two
// image rows to a line) and fits the width: the mean of each factor x factor
// block (fewer pixels at the right and bottom edges).
BinnedImage fit_image(std::span<const double> values, int rows, int cols,
                      const TerminalSize &terminal, int text_lines);

// The fields joined with two spaces, wrapped into lines no wider than
// `width` (a field wider than that is cut).
std::vector<std::string> wrap_fields(const std::vector<std::string> &fields, int width);

}  // namespace fova::cli
