// The stream files of a continuous acquisition, as one call writes them:
// the first file created at the start, the current file reopened by each
// drain (never created anew: it must still be the file the stream made),
// the roll-over to the next file of the set at a frame boundary before 2^30
// bytes, the trim to whole frames at the stop, and the handle's stream
// fields kept in step.
//
// The set always reads as whole frames of the stream's own size. Every byte
// taken out of the camera counts, written or not; when a write fails, the
// file is cut back to its last whole frame, and writing resumes where the
// camera's byte stream next starts a frame, so the frames after a loss are
// whole and in order, only some missing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FOVA_SDK.h"
#include "files/regular_file.h"
#include "files/stream_manifest.h"

namespace fova {

inline constexpr size_t stream_name_field = sizeof(FOVA_Camera::stream_path);
// The longest base path: ".fova" and the digits of the largest file number
// (stream_file_index is 32 bits: 10 digits) must fit the 255 characters of
// the name fields, whatever the length of the acquisition.
inline constexpr size_t max_stream_base = stream_name_field - 1 - 5 - 10;

// Writes base + suffix into a 256-character name field; false (and the
// field emptied) when it does not fit.
bool set_stream_name(char (&field)[stream_name_field], const char *base, const char *suffix);

// What a stream keeps between calls beside the handle's record fields.
struct StreamState {
  int64_t frame_bytes;  // of the stream, from its header at the start
  int64_t taken;        // bytes taken out of the camera since the start
  int64_t skip;         // bytes to drop to reach the camera's next frame start
  FileIdentity file;    // the current file, as the stream created it
  bool has_file;        // false before a start, and while `file_pending`
  bool file_pending;    // the roll-over could not create the current file yet
  bool cut_pending;     // the current file may end inside a frame left by a failure
  // The previous call's bytes in the current file: their write-back was
  // started as they were written, and the next call waits for it.
  int64_t written_back_from;
  int64_t written_back_bytes;
};

// The set's manifest, when given, follows every file made, every file's
// size as the call leaves it and every frame a failed write loses.
class StreamWriter {
 public:
  StreamWriter(FOVA_Camera &camera, StreamState &state, StreamManifest *manifest = nullptr)
      : camera_(camera), state_(state), manifest_(manifest) {}
  StreamWriter(const StreamWriter &) = delete;
  StreamWriter &operator=(const StreamWriter &) = delete;
  ~StreamWriter() { file_.close(); }

  // Start: names the manifest's record; the first file is listed by it.
  void follow(StreamManifest *manifest) { manifest_ = manifest; }
  // Start: creates the first file (replacing a regular file there) with the
  // handle's stream header, which fixes the stream's frame size. RES_OK or
  // RES_FILE_CREATE_FAILED.
  int create_first();
  // Start: rewrites the handle's stream header into the first file, still
  // open, and takes the stream's frame size from it.
  int rewrite_header();

  // Drain: opens the current file for appending, or creates it when a
  // roll-over could not. RES_FILE_CREATE_FAILED when it is gone, moved,
  // replaced or no regular file.
  int open_for_drain();
  // Stop: opens the current file; never creates one.
  int open_for_stop();

  // Takes `bytes` out of the acquisition buffer (from byte 0) into the set
  // with the roll-over rule. RES_OK, or RES_FILE_CREATE_FAILED when a write
  // fails or the next file cannot be named or created; the set stays whole
  // frames.
  int take(int64_t bytes);

  // Ends the call: waits for the write-back of what the previous call wrote
  // (this call's was started as it wrote), closes. False when the file did
  // not close cleanly.
  bool close();
  // Ends the stream: the file trimmed to whole frames, on the disk, closed.
  bool finish();

 private:
  int append(const uint8_t *data, int64_t bytes);
  int write(const uint8_t *data, int64_t bytes);
  int roll_over();
  int create_current();
  bool close_complete();
  bool cut_to_whole_frames();
  void note_size();

  FOVA_Camera &camera_;
  StreamState &state_;
  StreamManifest *manifest_;
  RegularFile file_;
  int64_t written_from_ = 0;  // where this call's writes began in the current file
  int64_t written_ = 0;       // bytes this call wrote into it
};

}  // namespace fova
