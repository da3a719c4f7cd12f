/*
 * Renders a grid of values as terminal text, returned as a string and not printed. The coloured
 * forms send values through Range::fraction and colour_at; plain_grid writes the numbers
 * themselves. `values` must hold rows * cols numbers, row by row.
 */
#include "render/heatmap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace fova::cli {
namespace {

constexpr const char *upper_half = "\u2580";
constexpr const char *reset = "\x1b[0m";

// `layer` is the escape code's first number: 38 sets the foreground, 48 the background.
void append_colour(std::string &out, int layer, Rgb c) {
  std::array<char, 32> code{};
  std::snprintf(code.data(), code.size(), "\x1b[%d;2;%u;%u;%um", layer, c.r, c.g, c.b);
  out += code.data();
}

std::string number(double v, bool whole) {
  if (!std::isfinite(v)) return "nan";
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), whole ? "%.0f" : "%.2f", v);
  return text.data();
}

}  // namespace

std::string halfblock_heatmap(std::span<const double> values, int rows, int cols,
                              const Range &range) {
  std::string out;
  for (int r = 0; r < rows; r += 2) {
    for (int c = 0; c < cols; ++c) {
      append_colour(out, 38, colour_at(range.fraction(values[static_cast<size_t>(r * cols + c)])));
      if (r + 1 < rows) {
        append_colour(out, 48,
                      colour_at(range.fraction(values[static_cast<size_t>((r + 1) * cols + c)])));
      } else {
        // With an odd number of rows the last line has no lower pixel, so the background returns
        // to the terminal's default instead of keeping the previous cell's colour. Five rows give
        // three lines.
        out += "\x1b[49m";
      }
      out += upper_half;
    }
    out += reset;
    out += '\n';
  }
  return out;
}

std::string colour_bar(const Range &range, int width) {
  const bool whole = std::floor(range.lo) == range.lo && std::floor(range.hi) == range.hi;
  std::string out = number(range.lo, whole) + " ";
  for (int i = 0; i < width; ++i) {
    // A single cell takes the top colour, which avoids dividing by zero.
    const Rgb c = colour_at(width > 1 ? static_cast<double>(i) / (width - 1) : 1.0);
    append_colour(out, 38, c);
    // Both halves get the same colour, so the cell looks solid.
    append_colour(out, 48, c);
    out += upper_half;
  }
  out += reset;
  out += " " + number(range.hi, whole);
  return out;
}

std::string plain_grid(std::span<const double> values, int rows, int cols) {
  // One fractional value gives all finite numbers two decimals: 1, 2.5 and 10 become 1.00, 2.50
  // and 10.00, padded to width 5. Non-finite values print as "nan" and do not force decimals.
  const bool whole = std::all_of(values.begin(), values.end(),
                                 [](double v) { return !std::isfinite(v) || std::floor(v) == v; });
  size_t width = 1;
  for (const double v : values) width = std::max(width, number(v, whole).size());
  std::string out;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const std::string text = number(values[static_cast<size_t>(r * cols + c)], whole);
      if (c > 0) out += ' ';
      // `width` is the longest text among all values, so this difference cannot go below zero.
      out.append(width - text.size(), ' ');
      out += text;
    }
    out += '\n';
  }
  return out;
}

}  // namespace fova::cli
