// The stream files of a continuous acquisition, as one drain writes them:
// the current file opened for appending, the roll-over to the next file of
// the set at a frame boundary before 2^30 bytes, and the handle's stream
// fields kept in step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "FOVA_SDK.h"
#include "files/output_file.h"

namespace fova {

inline constexpr size_t stream_name_field = sizeof(FOVA_Camera::stream_path);

// Writes base + suffix into a 256-character name field; false (and the
// field emptied) when it does not fit.
bool set_stream_name(char (&field)[stream_name_field], const char *base, const char *suffix);

class StreamWriter {
 public:
  explicit StreamWriter(FOVA_Camera &camera) : camera_(camera) {}
  StreamWriter(const StreamWriter &) = delete;
  StreamWriter &operator=(const StreamWriter &) = delete;
  ~StreamWriter() { close(); }

  // Opens the current stream file for appending.
  bool open_for_append();

  // Appends the first `bytes` of the acquisition buffer with the roll-over
  // rule. RES_OK, or RES_FILE_CREATE_FAILED when a write fails or the next
  // file cannot be named or created; what was written stays in order.
  int append(int64_t bytes);

  // Closes the open file; false when data did not reach it.
  bool close();

 private:
  bool open(const char *path, const char *mode);
  int write(const void *data, int64_t bytes);
  int64_t frame_bytes() const;

  FOVA_Camera &camera_;
  std::optional<OutputFile> file_;
};

}  // namespace fova
