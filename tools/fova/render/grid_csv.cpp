/*
 * Builds the whole CSV text in memory and hands it to write_file_atomically in one call.
 */
#include "render/grid_csv.h"

#include <array>
#include <cstdio>
#include <string>

#include "atomic_file.h"

namespace fova::cli {

void write_grid_csv(const std::filesystem::path &path, std::span<const double> values, int rows,
                    int cols, const std::string &comments) {
  // The comments must end with a newline, or the first row would join their last line. `values`
  // must hold rows * cols numbers.
  std::string text = comments;
  std::array<char, 32> number{};
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      std::snprintf(number.data(), number.size(), "%.6g",
                    values[static_cast<size_t>(r * cols + c)]);
      if (c > 0) text += ',';
      text += number.data();
    }
    text += '\n';
  }
  write_file_atomically(path, text);
}

}  // namespace fova::cli
