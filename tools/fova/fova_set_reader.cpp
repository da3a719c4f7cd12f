/*
 * Turns one file name into the list of image files that belong together, checks them, and passes
 * their frame bytes on as one stream. inspect_file_set settles the list, from a manifest if there
 * is one, then walks the files once to check the format and add up frames; compare_with_manifest
 * needs those per-file counts and adds warnings. locate_frame uses the same counts. FileSetReader
 * works apart from FileSet: its file index, offset and running total are one cursor shared by read
 * and skip, so each call goes on where the last one ended.
 */
#include "fova_set_reader.h"

#include <algorithm>
#include <cstdio>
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

namespace {

std::string names(const std::vector<fs::path> &files) {
  std::string text;
  for (const fs::path &file : files) text += (text.empty() ? "" : ", ") + shown(file);
  return text;
}

std::string frames_text(uintmax_t frames) {
  return std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

// Holds what is on disk against what the manifest lists: a file that is no
// longer the one recorded is read as it is, and the reader is told.
void compare_with_manifest(FileSet &set, const StreamManifest &manifest) {
  const ImageFileInfo &format = set.format;
  // A different frame shape is an error, while a different size below is just a warning: the bytes
  // can still be cut into frames.
  if (format.rows != manifest.rows || format.cols != manifest.cols ||
      format.bits != manifest.bits) {
    throw Failure(shown(set.files[0]) + " holds frames of " + describe(format) + ", its manifest " +
                  shown(manifest.path) + " lists " +
                  describe({manifest.rows, manifest.cols, manifest.bits}) +
                  ": they are no one recording");
  }
  for (size_t i = 0; i < manifest.files.size(); ++i) {
    const ManifestFile &listed = manifest.files[i];
    // Rebuilt from the frame count rather than read again. Only the last file can have a partial
    // frame, because inspect_file_set has refused one anywhere else.
    const uintmax_t size = image_header_bytes + set.file_frames[i] * format.frame_bytes() +
                           (i + 1 == manifest.files.size() ? set.trailing : 0);
    if (size == listed.bytes) continue;
    const bool last = i + 1 == manifest.files.size();
    // Growth of the last file is expected while the manifest is not complete; a shorter file, or
    // any earlier one, is put down to a change.
    const std::string why =
        last && !manifest.complete && size > listed.bytes
            ? "the recording never reached its stop, and the frames written after the manifest's "
              "last update are read too"
            : "the file changed after the recording; it is read as it is now";
    set.warnings.push_back(shown(listed.path) + " holds " + std::to_string(size) + " bytes (" +
                           frames_text(set.file_frames[i]) + "), its manifest lists " +
                           std::to_string(listed.bytes) + " bytes (" + frames_text(listed.frames) +
                           "): " + why);
  }
  if (!manifest.complete && manifest.stopped_utc.empty()) {
    set.warnings.push_back(shown(manifest.path) +
                           " says the recording never reached its stop (it was cut off, or is "
                           "still running): its last files may be short");
  }
  set.stale = stale_files(manifest);
  if (!set.stale.empty()) {
    set.warnings.push_back("left out " + names(set.stale) + ": " +
                           (set.stale.size() == 1 ? "it has" : "they have") +
                           " the set's name but " + shown(manifest.path) +
                           " does not list them (left from an earlier recording?)");
  }
}

}  // namespace

FileSet inspect_file_set(const fs::path &first) {
  std::error_code error;
  if (!fs::exists(first, error)) throw Failure("cannot open " + shown(first) + ": no such file");
  FileSet set;
  if (const std::optional<fs::path> base = stream_base_of(first)) {
    set.manifest = find_stream_manifest(*base);
    if (set.manifest) {
      for (const ManifestFile &file : set.manifest->files) set.files.push_back(file.path);
      if (set.files.empty()) {
        throw Failure(shown(set.manifest->path) + " lists no file: the recording holds no frame");
      }
    } else if (first.extension() == ".fova") {
      // Without a manifest, only a `.fova` name is widened to the numbered files; other names fall
      // through to the single file below.
      set.files = stream_file_set(*base);
    }
  }
  if (set.files.empty()) set.files = {first};
  uintmax_t size = 0;
  for (size_t i = 0; i < set.files.size(); ++i) {
    const fs::path &file = set.files[i];
    if (set.manifest && !fs::exists(fs::symlink_status(file, error))) {
      throw Failure("cannot read the set of " + shown(set.manifest->path) + ": " + shown(file) +
                    ", which it lists, is missing");
    }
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
    // A partial frame before the end would shift the frames after it in the joined stream, so only
    // the last file may have one.
    if (info.trailing != 0 && !last) {
      throw Failure(shown(file) + " ends inside a frame (" + std::to_string(info.trailing) +
                    " bytes after its last whole frame of " + std::to_string(info.frame_bytes()) +
                    " bytes) although the set goes on in " + shown(set.files[i + 1]) +
                    ": the file is damaged");
    }
    set.frames += info.frames;
    set.file_frames.push_back(info.frames);
    size += info.size;
    if (last) set.trailing = info.trailing;
  }
  if (set.manifest) compare_with_manifest(set, *set.manifest);
  // From here on format holds the first file's shape but the whole set's totals; size includes
  // each file's header.
  set.format.size = size;
  set.format.frames = set.frames;
  set.format.trailing = set.trailing;
  return set;
}

void warn_about(const FileSet &set) {
  for (const std::string &warning : set.warnings) {
    std::fprintf(stderr, "fova: WARNING: %s\n", warning.c_str());
  }
}

// Takes each file's count off until the rest fits: with 10 and 5 frames, frame 12 is frame 2 of
// the second file.
std::pair<fs::path, uintmax_t> locate_frame(const FileSet &set, uintmax_t frame) {
  for (size_t i = 0; i < set.files.size(); ++i) {
    if (frame <= set.file_frames[i]) return {set.files[i], frame};
    frame -= set.file_frames[i];
  }
  throw Failure("frame beyond the set");  // callers check the range first
}

FileSetReader::FileSetReader(fs::path base) : base_(std::move(base)), buffer_(read_buffer_bytes) {}

FileSetReader::FileSetReader(std::vector<fs::path> files)
    : files_(std::move(files)), buffer_(read_buffer_bytes) {}

// Moves the cursor by file sizes alone. With two files of 100 frame bytes, skipping 150 ends 50
// bytes into the second. The total moves too, so a later read counts its limit from the start of
// the set: after skipping 100, a limit of 150 passes 50 more.
uintmax_t FileSetReader::skip(uintmax_t bytes) {
  if (!base_.empty()) files_ = stream_file_set(base_);
  uintmax_t skipped = 0;
  while (file_ < files_.size() && skipped < bytes) {
    const uintmax_t size = RegularFile(files_[file_]).size();
    // A file shorter than the offset counts as 0 here; the unsigned difference would wrap.
    const uintmax_t now = std::min(size > offset_ ? size - offset_ : 0, bytes - skipped);
    offset_ += now;
    skipped += now;
    if (skipped == bytes || file_ + 1 >= files_.size()) break;
    ++file_;
    offset_ = image_header_bytes;
  }
  total_ += skipped;
  return skipped;
}

uintmax_t FileSetReader::read(const ByteSink &sink, uintmax_t limit) {
  // Listed before any size is taken: a file with a successor in this list is complete, so the size
  // read afterwards is final.
  if (!base_.empty()) files_ = stream_file_set(base_);
  uintmax_t passed = 0;
  while (file_ < files_.size() && total_ < limit) {
    const fs::path &path = files_[file_];
    const RegularFile file(path);
    const uintmax_t size = file.size();
    while (offset_ < size && total_ < limit) {
      // A piece ends at the buffer, the file or the limit, not at a frame, so a frame can be split
      // over two calls of the sink.
      const auto now = static_cast<size_t>(
          std::min({uintmax_t{buffer_.size()}, size - offset_, limit - total_}));
      if (file.read_at(buffer_.data(), now, offset_) != now) {
        throw Failure("cannot read " + shown(path) + " at byte " + std::to_string(offset_) +
                      " of " + std::to_string(size) + " (did it change while it was read?)");
      }
      // Counted before the sink runs: if it throws, this piece is not passed again. The span holds
      // its bytes only during the call, as the next piece overwrites the buffer.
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
