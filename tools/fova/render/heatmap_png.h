// Heatmaps as PNG files: each pixel a square of `scale` x `scale` image
// pixels, the colour bar on the right (low at the bottom).
#pragma once

#include <filesystem>
#include <span>

#include "render/colour_scale.h"

namespace fova::cli {

// Throws a Failure when the file cannot be written.
void write_heatmap_png(const std::filesystem::path &path, std::span<const double> values, int rows,
                       int cols, const Range &range, int scale = 12);

}  // namespace fova::cli
