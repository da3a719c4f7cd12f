// A small bitmap font for the labels and captions of PNG heatmaps: digits,
// lower-case letters and the signs numbers and settings are written with.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace fova::cli {

inline constexpr int glyph_width = 5;
inline constexpr int glyph_height = 7;
inline constexpr int glyph_advance = glyph_width + 1;

// Calls `set(x, y)` for every lit pixel of `text` drawn with its top left
// corner at (x, y), each font pixel a square of `scale` pixels. Characters
// the font lacks come out blank, one advance wide.
void draw_text(std::string_view text, int x, int y, int scale,
               const std::function<void(int, int)> &set);

// Width in pixels of `text` at `scale`.
int text_width(std::string_view text, int scale);

}  // namespace fova::cli
