/*
 * Works out from header and size what an image file holds, lists the numbered files of a set, and
 * cuts a set to a length. keep_frames relies on inspect_image_file for each file it keeps, so a
 * file with a bad header stops it with an exception.
 */
#include "image_files.h"

#include <algorithm>
#include <string>

#include "failure.h"
#include "paths.h"
#include "regular_file.h"

namespace fs = std::filesystem;

namespace fova::cli {

ImageFileInfo inspect_image_file(const fs::path &path) {
  const RegularFile file(path);
  uint8_t bytes[image_header_bytes] = {};
  if (file.read_at(bytes, sizeof bytes, 0) != sizeof bytes) {
    throw Failure(shown(path) + " is too short for an image file header");
  }
  const ImageHeader header = decode_image_header(bytes);
  ImageFileInfo info;
  info.rows = header.rows;
  info.cols = header.cols;
  info.bits = header.bits;
  // What a camera writes: no more rows or columns than the sensor has.
  if (!is_image_header(header)) {
    throw Failure(shown(path) + " is no raw or .fova image file (header " +
                  std::to_string(info.rows) + " x " + std::to_string(info.cols) + ", " +
                  std::to_string(info.bits) + " bits; a camera writes 1 to " +
                  std::to_string(sensor_side) + " rows and columns of 8 or 16 bits)");
  }
  info.size = file.size();
  // The header was read in full and accepted, so the subtraction does not wrap and frame_bytes()
  // is not 0. With frames of 8192 bytes, a body of 20000 gives 2 frames and 3616 trailing bytes.
  const uintmax_t body = info.size - image_header_bytes;
  info.frames = body / info.frame_bytes();
  info.trailing = body % info.frame_bytes();
  return info;
}

std::vector<fs::path> stream_file_set(const fs::path &base) {
  std::vector<fs::path> files;
  // Ends at the first gap: without BASE2.fova, BASE3.fova is not looked for.
  for (int number = 1;; ++number) {
    fs::path file = base;
    file += (number == 1 ? std::string() : std::to_string(number)) + ".fova";
    // Whatever holds the name is part of the set: a reader refuses what is
    // no file rather than end the set before it.
    std::error_code ignored;
    if (!fs::exists(file, ignored)) break;
    files.push_back(std::move(file));
  }
  return files;
}

// Three files of 10 frames cut to 15 leave 10 and 5, and the third is removed; 0 removes them all.
// Asking for more than exist only trims partial frames.
void keep_frames(const std::vector<fs::path> &files, uintmax_t frames) {
  uintmax_t left = frames;
  for (const fs::path &file : files) {
    if (left == 0) {
      fs::remove(file);
      continue;
    }
    const ImageFileInfo info = inspect_image_file(file);
    const uintmax_t kept = std::min(left, info.frames);
    if (kept < info.frames || info.trailing != 0)
      fs::resize_file(file, image_header_bytes + kept * info.frame_bytes());
    left -= kept;
  }
}

}  // namespace fova::cli
