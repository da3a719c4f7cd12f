// Images drawn in the terminal: coloured half-block characters (each
// character cell shows two image rows, the upper one in the foreground
// colour, the lower one in the background colour), a colour bar, and plain
// text grids for output that is not a terminal.
#pragma once

#include <span>
#include <string>

#include "render/colour_scale.h"

namespace fova::cli {

// rows x cols values, row by row; 24-bit colour escapes, one character per
// pixel column, (rows + 1) / 2 lines.
std::string halfblock_heatmap(std::span<const double> values, int rows, int cols,
                              const Range &range);

// One line: the colour scale `width` cells wide between the range's ends.
std::string colour_bar(const Range &range, int width);

// The values as a grid of numbers, one image row per line.
std::string plain_grid(std::span<const double> values, int rows, int cols);

}  // namespace fova::cli
