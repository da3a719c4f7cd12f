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

// The clock a recording paces its drains by: real time, or the simulated
// camera's manual clock, which a wait moves on at once.
struct StreamClock {
  std::function<double()> now_s;
  std::function<void(double seconds)> wait;
};
StreamClock real_time_clock();

struct StreamPlan {
  // Used when frames is 0: the frames of this many seconds of the camera's
  // frame period are kept.
  double duration_s = 2;
  uint64_t frames = 0;  // exactly this many frames are kept
  double poll_s = 0.1;  // pause before each drain
  StreamClock clock = real_time_clock();
};

// Each drain costs the camera protocol's fixed waits besides the pause: a
// plan's recording ends within poll_s + this of its last frame.
inline constexpr double drain_wait_s = 0.2;

// The frames a plan keeps at a frame period.
uint64_t planned_frames(const StreamPlan &plan, double frame_period_s);

struct StreamResult {
  std::vector<std::filesystem::path> files;  // what is on disk of the set
  uintmax_t frames = 0;
  uintmax_t frame_bytes = 0;
  double frame_period_s = 0;
  double seconds = 0;  // from the start of the acquisition to its stop
  bool interrupted = false;
  int signal = 0;  // what interrupted it
  // Why the recording failed; empty when it ended as planned or by a signal.
  std::string failure;
};

// Called after every drain of the camera memory into the files that did not
// fail, `last` after the final one (the acquisition still runs), with the
// seconds since the recording started.
using DrainObserver = std::function<void(bool last, double seconds)>;

// Records into BASE.fova, BASE2.fova, ... exactly the frames planned and
// stops the acquisition, also when it fails (then StreamResult::failure says
// why) or a signal stops it (then it keeps the frames drained so far). A camera that moves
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
