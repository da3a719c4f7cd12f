/*
 * Draws a heatmap with its colour bar, labels and caption into an RGB buffer, encodes that to PNG
 * in memory, splices text chunks into the encoded bytes and writes the result in one call. The
 * layout is computed first, because the width depends on the labels, the caption's line breaks on
 * the width, and the height on the number of caption lines. The map, the bar and the text are all
 * drawn through one clipping pixel setter.
 */
#include "render/heatmap_png.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "failure.h"
#include "render/pixel_font.h"

namespace fova::cli {
namespace {

constexpr int gap = 8;  // between the map and the colour bar
constexpr int bar_width = 16;
constexpr int margin = 4;
constexpr int font_scale = 2;
constexpr int text_h = glyph_height * font_scale;
constexpr int tick = 4;       // tick marks beside the bar
constexpr int bar_ticks = 5;  // values shown along the bar, both ends included
constexpr Rgb ink{40, 40, 40};

std::string bar_value(double v) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.4g", v);
  return text.data();
}

// PNG stores its integers with the high byte first: 258 becomes 0, 0, 1, 2.
void put_be32(std::vector<uint8_t> &out, uint32_t v) {
  for (const int shift : {24, 16, 8, 0}) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A tEXt chunk: keyword, a zero byte, the text; its CRC covers the type
// and the data.
std::vector<uint8_t> text_chunk(const std::string &keyword, const std::string &text) {
  std::vector<uint8_t> data{'t', 'E', 'X', 't'};
  // PNG allows a keyword at most 79 bytes, so a longer one is cut.
  data.insert(data.end(), keyword.begin(), keyword.begin() + std::min<size_t>(keyword.size(), 79));
  data.push_back(0);
  data.insert(data.end(), text.begin(), text.end());
  std::vector<uint8_t> chunk;
  // The length field counts the data without the 4 type bytes, whereas the CRC below includes
  // them.
  put_be32(chunk, static_cast<uint32_t>(data.size() - 4));
  chunk.insert(chunk.end(), data.begin(), data.end());
  put_be32(chunk, static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
  return chunk;
}

// The chunks go right after IHDR: the 8-byte signature, then IHDR's 4-byte
// length, type, 13 bytes of data and CRC.
void insert_text(std::vector<uint8_t> &encoded, const PngNotes &notes, const Range &range) {
  // The sum is 33, the offset of the first byte after IHDR. Splicing there is valid because each
  // PNG chunk has its own length and CRC and nothing in the file refers to absolute positions.
  constexpr size_t after_ihdr = 8 + 4 + 4 + 13 + 4;
  // A copy, so that adding the colour_bar entry leaves the caller's notes unchanged.
  std::vector<std::pair<std::string, std::string>> entries = notes.text;
  entries.emplace_back("colour_bar",
                       bar_value(range.lo) + " to " + bar_value(range.hi) + " " + notes.quantity);
  std::vector<uint8_t> chunks;
  for (const auto &[keyword, text] : entries) {
    const std::vector<uint8_t> chunk = text_chunk(keyword, text);
    chunks.insert(chunks.end(), chunk.begin(), chunk.end());
  }
  encoded.insert(encoded.begin() + after_ihdr, chunks.begin(), chunks.end());
}

// `text` in lines of at most `width` pixels at font scale 1, broken after
// commas and at spaces.
std::vector<std::string> wrapped(const std::string &text, int width) {
  // At least one character per line is assumed, however narrow the image.
  const auto most = static_cast<size_t>(std::max(1, (width + 1) / glyph_advance));
  std::vector<std::string> lines;
  std::string line;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find(' ', from);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(from, end - from);
    // The 1 is the joining space. A word longer than a whole line is not split; it gets a line of
    // its own.
    if (!line.empty() && line.size() + 1 + word.size() > most) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    from = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

void write_heatmap_png(const std::filesystem::path &path, std::span<const double> values, int rows,
                       int cols, const Range &range, int scale) {
  // The file still gets a colour_bar text chunk, since insert_text adds that for any notes.
  write_heatmap_png(path, values, rows, cols, range, PngNotes{}, scale);
}

void write_heatmap_png(const std::filesystem::path &path, std::span<const double> values, int rows,
                       int cols, const Range &range, const PngNotes &notes, int scale) {
  const int map_w = cols * scale;
  const int map_h = rows * scale;
  const int top = margin + text_h + 6;  // the quantity above the map
  std::array<std::string, bar_ticks> labels;
  int label_w = 0;
  for (int i = 0; i < bar_ticks; ++i) {
    // Evenly spaced from lo to hi: a range of 0 to 100 gives 0, 25, 50, 75 and 100. They are made
    // before the layout because the widest one sets the room right of the bar.
    labels[static_cast<size_t>(i)] =
        bar_value(range.lo + (range.hi - range.lo) * i / (bar_ticks - 1));
    label_w = std::max(label_w, text_width(labels[static_cast<size_t>(i)], font_scale));
  }
  const int bar_x = margin + map_w + gap;
  // The image is wide enough for the map with bar and labels or for the quantity line, whichever
  // needs more.
  const int width = std::max(bar_x + bar_width + tick + 3 + label_w + margin,
                             margin + text_width(notes.quantity, font_scale) + margin);
  const std::vector<std::string> caption = wrapped(notes.caption, width - 2 * margin);
  constexpr int caption_line = glyph_height + 4;
  // Room for half a label above the bar's top and below its bottom.
  const int map_bottom = top + map_h + text_h / 2;
  const int height = map_bottom + static_cast<int>(caption.size()) * caption_line + margin;
  // Starts out white, three bytes per pixel with no padding between rows. The first factor is cast
  // so that the product is computed as size_t.
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3, 255);
  auto put = [&](int x, int y, Rgb c) {
    // Clips, so text that runs over the edge is cut off instead of writing outside the buffer.
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t *at = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    at[0] = c.r;
    at[1] = c.g;
    at[2] = c.b;
  };
  for (int y = 0; y < map_h; ++y) {
    for (int x = 0; x < map_w; ++x) {
      // Integer division repeats each value over a block of scale by scale pixels: at scale 4, x
      // from 0 to 3 reads column 0 and x = 5 reads column 1.
      const double v = values[static_cast<size_t>((y / scale) * cols + x / scale)];
      put(margin + x, top + y, colour_at(range.fraction(v)));
    }
  }
  for (int y = 0; y < map_h; ++y) {
    // Row 0 is the top of the image, so the fraction is reversed to put the highest value there. A
    // bar one pixel high takes the top colour and avoids dividing by zero.
    const Rgb c = colour_at(map_h > 1 ? 1.0 - static_cast<double>(y) / (map_h - 1) : 1.0);
    for (int x = 0; x < bar_width; ++x) put(bar_x + x, top + y, c);
  }
  auto ink_at = [&](int x, int y) { put(x, y, ink); };
  for (int i = 0; i < bar_ticks; ++i) {
    // Label 0 belongs to lo and sits at the bottom. With map_h = 128, the ticks for i = 0, 1 and 4
    // fall 127, 96 and 0 pixels below `top`.
    const int y = top + (map_h - 1) - (map_h - 1) * i / (bar_ticks - 1);
    for (int x = 0; x < tick; ++x) put(bar_x + bar_width + x, y, ink);
    // Moving up by half the text height centres the label on its tick.
    draw_text(labels[static_cast<size_t>(i)], bar_x + bar_width + tick + 3, y - text_h / 2,
              font_scale, ink_at);
  }
  draw_text(notes.quantity, margin, margin, font_scale, ink_at);
  for (size_t i = 0; i < caption.size(); ++i) {
    draw_text(caption[i], margin, map_bottom + 4 + static_cast<int>(i) * caption_line, 1, ink_at);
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
  // Asks for the encoded size first so that the buffer can be allocated; the row stride of 0 tells
  // libpng that rows are packed, as they are in `rgb`.
  if (png_image_write_get_memory_size(image, bytes, 0, rgb.data(), 0, nullptr) == 0) refuse();
  std::vector<uint8_t> encoded(bytes);
  if (png_image_write_to_memory(&image, encoded.data(), &bytes, 0, rgb.data(), 0, nullptr) == 0) {
    refuse();
  }
  // libpng sets `bytes` to what it wrote, and the buffer is cut to that before the chunks go in.
  encoded.resize(bytes);
  insert_text(encoded, notes, range);
  write_file_atomically(path, encoded);
}

}  // namespace fova::cli
