/*
 * Shrinks an image by whole-number binning to fit a terminal, and packs text fields into lines of
 * limited width.
 */
#include "live_layout.h"

#include <algorithm>

namespace fova::cli {

BinnedImage fit_image(std::span<const double> values, int rows, int cols,
                      const TerminalSize &terminal, int text_lines) {
  BinnedImage out;
  const int image_lines = std::max(1, terminal.lines - text_lines);
  int factor = 1;
  auto shown = [](int n, int f) { return (n + f - 1) / f; };
  // Two rows share a line, hence the halving, rounded up. For 32 rows and 128 columns on 80
  // columns and 20 image lines, factor 2 fits: 64 columns, and 16 rows on 8 lines.
  while (factor < std::max(rows, cols) &&
         (shown(cols, factor) > terminal.columns || (shown(rows, factor) + 1) / 2 > image_lines)) {
    ++factor;
  }
  out.factor = factor;
  out.rows = shown(rows, factor);
  out.cols = shown(cols, factor);
  out.values.assign(static_cast<size_t>(out.rows) * out.cols, 0.0);
  for (int r = 0; r < out.rows; ++r) {
    for (int c = 0; c < out.cols; ++c) {
      double sum = 0;
      int n = 0;
      for (int y = r * factor; y < std::min(rows, (r + 1) * factor); ++y) {
        for (int x = c * factor; x < std::min(cols, (c + 1) * factor); ++x) {
          sum += values[static_cast<size_t>(y) * cols + x];
          ++n;
        }
      }
      // Rounding the output size up makes every block start inside the image, so n is at least 1.
      out.values[static_cast<size_t>(r) * out.cols + c] = sum / n;
    }
  }
  return out;
}

std::vector<std::string> wrap_fields(const std::vector<std::string> &fields, int width) {
  const auto limit = static_cast<size_t>(std::max(1, width));
  std::vector<std::string> lines;
  std::string line;
  for (const std::string &field : fields) {
    const std::string cut = field.substr(0, limit);
    // The 2 is the separator: at width 10, two fields of 4 fill a line exactly.
    if (!line.empty() && line.size() + 2 + cut.size() > limit) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : "  ") + cut;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace fova::cli
