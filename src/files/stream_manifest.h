// The manifest of a stream set, `<base>.fova.json` beside its files: what
// the set holds (the SDK, the camera and its settings, the frame layout),
// which files belong to it in order with their frames and bytes, every gap
// in the frames and why, and whether the recording ended with a successful
// stop. The stream keeps the record current and has it rewritten whole
// (temporary file, flush, rename) at the start, at roll-overs, at drains and
// at the stop; a write that fails leaves the previous version and is tried
// again at the next call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fova {

enum class LossReason { camera_memory_full, transfer_failed, write_failed, camera_gone };

// An ISO 8601 UTC time of now, to the millisecond ("2026-12-25T21:03:04.123Z").
std::string utc_now();

class StreamManifest {
 public:
  // Throws only std::bad_alloc; every other member is noexcept.
  // `description`: the keys fixed at the start (format, SDK, camera, layout,
  // settings); `first_file`: the first file's path as the stream names it.
  StreamManifest(const std::string &base, nlohmann::ordered_json description, int64_t frame_bytes,
                 const std::string &first_file);

  const std::string &path() const { return path_; }

  // The current (last listed) file holds `bytes`, header included.
  void file_size(int64_t bytes) noexcept;
  // A next file of the set was created, holding its header.
  void begin_file(const std::string &file) noexcept;
  // A gap after the frames kept so far; counts unknown when not given.
  void lose(LossReason reason, std::optional<int64_t> frames = std::nullopt,
            std::optional<int64_t> bytes = std::nullopt) noexcept;
  // A write failure: the stream resumes at frame `resume_frame` of the
  // camera's byte stream, so every frame before it not kept is lost.
  void lose_written(int64_t resume_frame) noexcept;
  // The recording ended; `complete` when the stop succeeded.
  void stop(bool complete) noexcept;

  int64_t frames() const;
  // Whether the file on disk lags behind the record.
  bool pending() const { return pending_; }

  nlohmann::ordered_json document() const;
  // Writes the document in the manifest's place, whole or not at all.
  // False (and still pending) when it could not, or when memory ran out
  // for an entry: a record that misses one is never written.
  bool write() noexcept;

 private:
  struct File {
    std::string name;  // relative to the manifest's folder
    int64_t bytes;
  };
  struct Loss {
    int64_t after_frame;
    std::optional<int64_t> frames, bytes;
    LossReason reason;
    std::string utc;
  };

  std::string path_;
  nlohmann::ordered_json description_;
  int64_t frame_bytes_;
  std::vector<File> files_;
  std::vector<Loss> losses_;
  int64_t written_losses_ = 0;  // frames of the losses through write failures
  std::optional<std::string> stopped_;
  bool complete_ = false;
  bool pending_ = true;
  bool broken_ = false;  // an entry could not be recorded
};

// Writes `document` to `path` as pretty-printed JSON, whole or not at all.
bool write_json_file(const std::string &path, const nlohmann::ordered_json &document);

}  // namespace fova
