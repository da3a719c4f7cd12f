// Raw image files and ".fova" stream files (laid out as file_layout.h
// says): what one holds, and the files of a set. A stream file set is
// BASE.fova, BASE2.fova, BASE3.fova, ...
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "file_layout.h"

namespace fova::cli {

struct ImageFileInfo {
  int rows = 0;
  int cols = 0;
  int bits = 0;
  uintmax_t size = 0;      // bytes, header included
  uintmax_t frames = 0;    // whole frames
  uintmax_t trailing = 0;  // bytes after the last whole frame

  uintmax_t frame_bytes() const { return static_cast<uintmax_t>(rows) * cols * (bits / 8); }
};

// Throws a Failure when the file cannot be read or its header is not one.
ImageFileInfo inspect_image_file(const std::filesystem::path &path);

// The files of the set that exist, in order.
std::vector<std::filesystem::path> stream_file_set(const std::filesystem::path &base);

// Cuts the set down to its first `frames` frames: truncates the file in which
// the last one ends and removes the files after it.
void keep_frames(const std::vector<std::filesystem::path> &files, uintmax_t frames);

}  // namespace fova::cli
