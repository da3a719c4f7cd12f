// Per-pixel images of doubles (mean, standard deviation) as CSV text: one
// image row per line, numbers a spreadsheet or numpy.loadtxt reads.
#pragma once

#include <filesystem>
#include <span>
#include <string>

namespace fova::cli {

// `comments`: lines that start with "#", written first (loadtxt and
// spreadsheets skip them). Throws a Failure when the file cannot be written.
void write_grid_csv(const std::filesystem::path &path, std::span<const double> values, int rows,
                    int cols, const std::string &comments = "");

}  // namespace fova::cli
