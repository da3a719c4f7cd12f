#include "render/heatmap_png.h"

#include <png.h>

#include <string>
#include <vector>

#include "atomic_file.h"
#include "failure.h"

namespace fova::cli {
namespace {

constexpr int gap = 8;  // between the map and the colour bar
constexpr int bar_width = 16;
constexpr int margin = 4;

}  // namespace

void write_heatmap_png(const std::filesystem::path &path, std::span<const double> values, int rows,
                       int cols, const Range &range, int scale) {
  const int map_w = cols * scale;
  const int map_h = rows * scale;
  const int width = margin + map_w + gap + bar_width + margin;
  const int height = margin + map_h + margin;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3, 255);
  auto put = [&](int x, int y, Rgb c) {
    uint8_t *at = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    at[0] = c.r;
    at[1] = c.g;
    at[2] = c.b;
  };
  for (int y = 0; y < map_h; ++y) {
    for (int x = 0; x < map_w; ++x) {
      const double v = values[static_cast<size_t>((y / scale) * cols + x / scale)];
      put(margin + x, margin + y, colour_at(range.fraction(v)));
    }
  }
  for (int y = 0; y < map_h; ++y) {
    const Rgb c = colour_at(map_h > 1 ? 1.0 - static_cast<double>(y) / (map_h - 1) : 1.0);
    for (int x = 0; x < bar_width; ++x) put(margin + map_w + gap + x, margin + y, c);
  }

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // Encoded in memory first, so that the file is written whole or not at all.
  auto refuse = [&] {
    const std::string why = image.message;
    png_image_free(&image);
    throw Failure("cannot encode " + path.string() + ": " + why);
  };
  png_alloc_size_t bytes = 0;
  if (png_image_write_get_memory_size(image, bytes, 0, rgb.data(), 0, nullptr) == 0) refuse();
  std::vector<uint8_t> encoded(bytes);
  if (png_image_write_to_memory(&image, encoded.data(), &bytes, 0, rgb.data(), 0, nullptr) == 0) {
    refuse();
  }
  encoded.resize(bytes);
  write_file_atomically(path, encoded);
}

}  // namespace fova::cli
