// A continuous acquisition into a ".fova" file set, drained at a steady pace
// with a progress line, until a time, a frame count or Ctrl-C, or until it
// fails: a full camera memory, a failed drain (camera gone, disk full) or a
// camera that delivers nothing. Shared by `fova stream` and the demo.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FOVA_SDK.h"

namespace fova::cli {

struct StreamPlan {
  double duration_s = 2;  // used when frames is 0
  uint64_t frames = 0;    // exactly this many frames are kept
  double poll_s = 0.1;
};

struct StreamResult {
  std::vector<std::filesystem::path> files;  // what is on disk of the set
  uintmax_t frames = 0;
  uintmax_t frame_bytes = 0;
  double seconds = 0;
  bool interrupted = false;
  // Why the recording failed; empty when it ended as planned or by Ctrl-C.
  std::string failure;
};

// Called after every drain of the camera memory into the files that did not
// fail, `last` after the final one (the acquisition still runs), with the
// seconds since the recording started.
using DrainObserver = std::function<void(bool last, double seconds)>;

// Records into BASE.fova, BASE2.fova, ... and stops the acquisition, also
// when it fails (then StreamResult::failure says why). A camera that moves
// no data for max(2 s, 100 frame periods) has failed: a frame count is never
// waited for forever. The caller has installed the Ctrl-C guard.
StreamResult record_stream(FOVA_Camera *camera, const std::filesystem::path &base,
                           const StreamPlan &plan, const DrainObserver &drained = {});

// The summary lines of a finished or failed stream: its files with their
// frames.
void print_stream_result(const StreamResult &result);

// The line a failed stream ends with: why it failed and what was kept where.
std::string stream_failure(const StreamResult &result);

}  // namespace fova::cli
