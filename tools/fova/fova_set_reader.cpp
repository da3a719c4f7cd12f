#include "fova_set_reader.h"

#include <algorithm>
#include <string>

#include "failure.h"
#include "paths.h"
#include "regular_file.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

std::string describe(const ImageFileInfo &info) {
  return std::to_string(info.rows) + " x " + std::to_string(info.cols) + " pixels, " +
         std::to_string(info.bits) + "-bit";
}

}  // namespace

FileSet inspect_file_set(const fs::path &first) {
  std::error_code error;
  if (!fs::exists(first, error)) throw Failure("cannot open " + shown(first) + ": no such file");
  FileSet set;
  uintmax_t size = 0;
  if (first.extension() == ".fova") {
    set.files = stream_file_set(fs::path(first).replace_extension());
  } else {
    set.files = {first};
  }
  for (size_t i = 0; i < set.files.size(); ++i) {
    const fs::path &file = set.files[i];
    const ImageFileInfo info = inspect_image_file(file);
    if (i == 0) {
      set.format = info;
    } else if (info.rows != set.format.rows || info.cols != set.format.cols ||
               info.bits != set.format.bits) {
      throw Failure(shown(file) + " holds frames of " + describe(info) + ", " +
                    shown(set.files[0]) + " of " + describe(set.format) +
                    ": they are no one file set");
    }
    const bool last = i + 1 == set.files.size();
    if (info.trailing != 0 && !last) {
      throw Failure(shown(file) + " ends inside a frame (" + std::to_string(info.trailing) +
                    " bytes after its last whole frame of " + std::to_string(info.frame_bytes()) +
                    " bytes) although the set goes on in " + shown(set.files[i + 1]) +
                    ": the file is damaged");
    }
    set.frames += info.frames;
    size += info.size;
    if (last) set.trailing = info.trailing;
  }
  set.format.size = size;
  set.format.frames = set.frames;
  set.format.trailing = set.trailing;
  return set;
}

FileSetReader::FileSetReader(fs::path base) : base_(std::move(base)), buffer_(read_buffer_bytes) {}

FileSetReader::FileSetReader(std::vector<fs::path> files)
    : files_(std::move(files)), buffer_(read_buffer_bytes) {}

uintmax_t FileSetReader::read(const ByteSink &sink, uintmax_t limit) {
  if (!base_.empty()) files_ = stream_file_set(base_);
  uintmax_t passed = 0;
  while (file_ < files_.size() && total_ < limit) {
    const fs::path &path = files_[file_];
    const RegularFile file(path);
    const uintmax_t size = file.size();
    while (offset_ < size && total_ < limit) {
      const auto now = static_cast<size_t>(
          std::min({uintmax_t{buffer_.size()}, size - offset_, limit - total_}));
      if (file.read_at(buffer_.data(), now, offset_) != now) {
        throw Failure("cannot read " + shown(path) + " at byte " + std::to_string(offset_) +
                      " of " + std::to_string(size) + " (did it change while it was read?)");
      }
      offset_ += now;
      total_ += now;
      passed += now;
      sink(std::span<const uint8_t>(buffer_.data(), now));
    }
    // The last file may still grow; the ones before it are complete.
    if (file_ + 1 >= files_.size() || offset_ < size) break;
    ++file_;
    offset_ = image_header_bytes;
  }
  return passed;
}

}  // namespace fova::cli
