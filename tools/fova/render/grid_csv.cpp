#include "render/grid_csv.h"

#include <array>
#include <cstdio>
#include <fstream>

#include "failure.h"

namespace fova::cli {

void write_grid_csv(const std::filesystem::path &path, std::span<const double> values, int rows,
                    int cols) {
  std::ofstream file(path);
  std::array<char, 32> number{};
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      std::snprintf(number.data(), number.size(), "%.6g",
                    values[static_cast<size_t>(r * cols + c)]);
      if (c > 0) file << ',';
      file << number.data();
    }
    file << '\n';
  }
  if (!file.flush()) throw Failure("cannot write " + path.string());
}

}  // namespace fova::cli
