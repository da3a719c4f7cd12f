// The frame bytes of a ".fova" file set, read file after file through one
// fixed-size buffer: memory stays bounded whatever the size of the set. It
// reads a finished set, or follows one that a stream is still writing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image_files.h"
#include "stream_manifest.h"

namespace fova::cli {

inline constexpr size_t read_buffer_bytes = size_t{4} << 20;

struct FileSet {
  std::vector<std::filesystem::path> files;
  std::vector<uintmax_t> file_frames;  // whole frames of each file
  ImageFileInfo format;                // of the first file; size, frames and trailing of the set
  uintmax_t frames = 0;                // whole frames of the set
  uintmax_t trailing = 0;              // bytes of a partial frame at the end of the last file
  std::optional<StreamManifest> manifest;
  std::vector<std::filesystem::path> stale;  // files of the name the manifest does not list
  std::vector<std::string> warnings;         // what a reader should be told before it reads
};

// The set that `first` names. BASE.fova or BASE.fova.json with a manifest
// BASE.fova.json: exactly the files it lists, in its order (stale files of
// the name are left out and warned about; a file whose size differs from
// the listed one is read as it is on disk, with a warning). BASE.fova
// without a manifest: BASE.fova, BASE2.fova, BASE3.fova, ... while they
// exist. Any other name: that file alone. Throws a Failure when a file is
// missing or no image file, the headers differ from each other or from the
// manifest, or a file other than the last ends inside a frame.
FileSet inspect_file_set(const std::filesystem::path &first);

// Prints the set's warnings on stderr.
void warn_about(const FileSet &set);

// The file and the frame within it (from 1) of frame `frame` (from 1) of
// the set; `frame` must lie within the set.
std::pair<std::filesystem::path, uintmax_t> locate_frame(const FileSet &set, uintmax_t frame);

using ByteSink = std::function<void(std::span<const uint8_t>)>;

class FileSetReader {
 public:
  // Follows BASE.fova, BASE2.fova, ... as they appear.
  explicit FileSetReader(std::filesystem::path base);
  // Reads exactly these files.
  explicit FileSetReader(std::vector<std::filesystem::path> files);

  // Passes the frame bytes that are new since the last call to `sink`, in
  // order, in pieces of at most read_buffer_bytes, until `limit` bytes have
  // been passed since the start. Gives the bytes passed by this call.
  uintmax_t read(const ByteSink &sink, uintmax_t limit = UINTMAX_MAX);

  // Moves on `bytes` frame bytes without reading them (they count as
  // passed); gives how many the files held.
  uintmax_t skip(uintmax_t bytes);

  uintmax_t bytes_read() const { return total_; }

 private:
  std::filesystem::path base_;  // empty for a fixed list
  std::vector<std::filesystem::path> files_;
  std::vector<uint8_t> buffer_;
  size_t file_ = 0;                        // the file being read
  uintmax_t offset_ = image_header_bytes;  // the next byte of it, past the header
  uintmax_t total_ = 0;
};

}  // namespace fova::cli
