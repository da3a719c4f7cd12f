// Heatmaps as PNG files: each pixel a square of `scale` x `scale` image
// pixels, the colour bar on the right (low at the bottom) with its values,
// the quantity and its unit above the map, a caption under it, and text chunks (Title,
// Description, and one per setting) that image viewers and PNG readers show.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "render/colour_scale.h"

namespace fova::cli {

struct PngNotes {
  std::string quantity = "counts";  // drawn above the map: what the colours show, with its unit
  std::string caption;  // drawn under the map, wrapped to its width (lower case, digits, signs)
  std::vector<std::pair<std::string, std::string>> text;  // keyword, Latin-1 text
};

// Throws a Failure when the file cannot be written.
void write_heatmap_png(const std::filesystem::path &path, std::span<const double> values, int rows,
                       int cols, const Range &range, const PngNotes &notes, int scale = 12);

// The same with the quantity "counts" and no text chunks.
void write_heatmap_png(const std::filesystem::path &path, std::span<const double> values, int rows,
                       int cols, const Range &range, int scale = 12);

}  // namespace fova::cli
