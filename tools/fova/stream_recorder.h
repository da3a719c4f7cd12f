// A continuous acquisition into a ".fova" file set, drained at a steady pace
// with a progress line, until a time, a frame count, Ctrl-C or a full camera
// memory. Shared by `fova stream` and the demo.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "FOVA_SDK.h"

namespace fova::cli {

struct StreamPlan {
  double duration_s = 2;  // used when frames is 0
  uint64_t frames = 0;    // exactly this many frames are kept
  double poll_s = 0.1;
};

struct StreamResult {
  std::vector<std::filesystem::path> files;
  uintmax_t frames = 0;
  uintmax_t frame_bytes = 0;
  double seconds = 0;
  bool memory_full = false;
  bool interrupted = false;
};

// Called after every drain of the camera memory into the files, `last`
// after the final one (the acquisition still runs).
using DrainObserver = std::function<void(bool last)>;

// Records into BASE.fova, BASE2.fova, ... and stops the acquisition; the
// caller has installed the Ctrl-C guard.
StreamResult record_stream(FOVA_Camera *camera, const std::filesystem::path &base,
                           const StreamPlan &plan, const DrainObserver &drained = {});

// The summary lines of a finished stream.
void print_stream_result(const StreamResult &result);

}  // namespace fova::cli
