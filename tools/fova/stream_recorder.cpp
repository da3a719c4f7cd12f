/*
 * Starts the camera, then repeats a wait, a drain of the camera memory into the files and a count
 * of the frames on disk, until there are enough frames, a signal arrives or something fails. The
 * failure text in the result is the state the steps share: once it is non-empty the loop ends, and
 * the set is left uncut. The acquisition is stopped in every one of these cases, and only then are
 * the files cut to the plan and counted again. The print functions work from the finished result
 * and look into the files for their details.
 */
#include "stream_recorder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "acquisition.h"
#include "failure.h"
#include "image_files.h"
#include "interrupt.h"
#include "option_ranges.h"
#include "output_checks.h"
#include "paths.h"
#include "progress.h"
#include "stream_manifest.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

using Clock = std::chrono::steady_clock;

// 256 MiB, the full mark for the percentages shown; with the share below, the warning comes above
// 192 MiB.
constexpr double camera_memory_bytes = 256.0 * 1024 * 1024;
constexpr double memory_warning_share = 0.75;

// Frame data on disk so far, headers left out; a file that cannot be
// looked at (moved away) counts for nothing.
struct Written {
  size_t files = 0;
  uintmax_t bytes = 0;
};

// Lists the set anew on each call, so files added since the last drain are counted too.
Written written(const fs::path &base) {
  Written w;
  for (const fs::path &file : stream_file_set(base)) {
    std::error_code error;
    const uintmax_t size = fs::file_size(file, error);
    // The size is unsigned: without this test a file shorter than its header would wrap round to a
    // huge byte count and end the recording early.
    if (error || size < image_header_bytes) continue;
    ++w.files;
    w.bytes += size - image_header_bytes;
  }
  return w;
}

class Drain {
 public:
  explicit Drain(FOVA_Camera *camera) : camera_(camera) {}

  // Moves the camera memory into the files; gives the SDK's result.
  int operator()() {
    double bytes = 0;
    const int result = FOVA_Get_Memory(camera_, &bytes);
    // The level is taken even from a failed call, so the status line can still show it; the bytes
    // moved count only after a success.
    level_ = bytes;
    moved_ = result == RES_OK ? bytes : 0;
    // Warns once per Drain, however long the memory stays above the mark. The message starts with
    // a newline to get off the status line.
    if (result == RES_OK && level_ > memory_warning_share * camera_memory_bytes && !warned_) {
      std::fprintf(stderr,
                   "\nfova: WARNING: the camera memory is %.0f %% full: the files are not keeping "
                   "up with the camera\n",
                   100.0 * level_ / camera_memory_bytes);
      warned_ = true;
    }
    return result;
  }
  // The camera memory's fill level at the last drain.
  double level() const { return level_; }
  // Bytes the last drain wrote.
  double moved() const { return moved_; }

 private:
  FOVA_Camera *camera_;
  double level_ = 0;
  double moved_ = 0;
  bool warned_ = false;
};

// Causes are joined in the order they occurred, so a failed stop is added after the drain failure
// that ended the loop.
void add_failure(std::string &failure, const std::string &what) {
  failure += failure.empty() ? what : "; " + what;
}

// The frames of a file, 0 for one that cannot be read.
uintmax_t frames_in(const fs::path &file) {
  try {
    return inspect_image_file(file).frames;
  } catch (const Failure &) {
    return 0;
  }
}

}  // namespace

StreamClock real_time_clock() {
  // A steady clock, so setting the system time during a recording does not change the elapsed
  // seconds.
  return {
      [] { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); },
      [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }};
}

uint64_t planned_frames(const StreamPlan &plan, double frame_period_s) {
  if (plan.frames != 0) return plan.frames;
  // Far beyond what any disk holds, and within what the count can take.
  constexpr double most = 1e18;
  // 2 s at 0.03 s per frame is 66.7, kept as 67 frames. A duration shorter than half a period
  // still gives 1, and the upper limit keeps the cast to an integer defined.
  const double frames = std::round(plan.duration_s / frame_period_s);
  return static_cast<uint64_t>(std::clamp(frames, 1.0, most));
}

StreamResult record_stream(FOVA_Camera *camera, const fs::path &base, const StreamPlan &plan,
                           const DrainObserver &drained) {
  check(FOVA_Start_ContAcq(camera, base.c_str()), "FOVA_Start_ContAcq");
  const uint64_t wanted = planned_frames(plan, frame_period_s(*camera));
  const FOVA_Settings &settings = *camera->link->settings;
  StreamResult result;
  // First and last row and column are both included, hence the + 1: rows 0 to 1023 and columns 0
  // to 1023 at 16 bits make 2097152 bytes.
  result.frame_bytes = static_cast<uintmax_t>(settings.row_last - settings.row_first + 1) *
                       (settings.col_last - settings.col_first + 1) *
                       (camera->stream_header[2] / 8);
  result.frame_period_s = frame_period_s(*camera);
  // At 0.01 s per frame the 2 s floor holds; at 0.05 s the limit is 5 s, so a slow camera is not
  // taken for a dead one.
  const double silence_limit_s = std::max(2.0, 100 * result.frame_period_s);
  const double start = plan.clock.now_s();
  auto elapsed = [&] { return plan.clock.now_s() - start; };
  StatusLine status;
  Drain drain(camera);
  auto report = [&](bool force) {
    const Written w = written(base);
    const double seconds = elapsed();
    std::array<char, 200> line{};
    std::snprintf(line.data(), line.size(),
                  "%6.1f s  %ju frames  %.1f MB/s  camera memory %.1f MB (%.0f %%)  %zu file%s",
                  seconds, w.bytes / result.frame_bytes,
                  seconds > 0 ? w.bytes / seconds / 1e6 : 0.0, drain.level() / 1e6,
                  100.0 * drain.level() / camera_memory_bytes, w.files, w.files == 1 ? "" : "s");
    status.update(line.data(), force);
    // Whole frames only: the division drops a frame of which just a part is on disk. The main loop
    // ends on this value.
    return w.bytes / result.frame_bytes;
  };

  double last_data_s = 0;
  // Each failure returns before the observer is called, and the text it leaves ends the main loop.
  // `last` does not change the drain; it is only passed on to the observer.
  auto drain_once = [&](bool last) {
    const int code = drain();
    if (code == RES_MEMORY_FULL) {
      add_failure(result.failure, "FOVA_Get_Memory failed: " + result_text(code) +
                                      ": the camera memory filled up and frames were lost");
      return;
    }
    if (code != RES_OK) {
      add_failure(result.failure, "FOVA_Get_Memory failed: " + result_text(code));
      return;
    }
    if (drain.moved() > 0) {
      last_data_s = elapsed();
    } else if (elapsed() - last_data_s >= silence_limit_s) {
      std::array<char, 120> text{};
      std::snprintf(text.data(), text.size(),
                    "the camera delivered no data for %.1f s (it is stopped or gone)",
                    elapsed() - last_data_s);
      add_failure(result.failure, text.data());
      return;
    }
    if (drained) drained(last, elapsed());
  };

  bool reached = false;
  while (result.failure.empty() && !InterruptGuard::interrupted()) {
    plan.clock.wait(plan.poll_s);
    drain_once(false);
    // A time is kept as the frames of that time: where the drains fall does
    // not change what is kept.
    if (report(false) >= wanted) {
      reached = true;
      break;
    }
  }
  // Once the frames are there the drain that brought them was the last;
  // after a signal what the camera recorded since is still in its memory.
  if (result.failure.empty()) {
    if (!reached) {
      drain_once(true);
    } else if (drained) {
      // The observer was told of this drain with `last` false, so it gets a second call, without
      // another drain, to learn that it was the final one.
      drained(true, elapsed());
    }
  }
  report(true);
  status.finish();
  // Runs after a failure too, and only after the final drain, which needs the acquisition still
  // running.
  if (const int code = FOVA_Stop_ContAcq(camera); code != RES_OK) {
    add_failure(result.failure, "FOVA_Stop_ContAcq failed: " + result_text(code));
  }

  result.seconds = elapsed();
  result.interrupted = InterruptGuard::interrupted();
  result.signal = InterruptGuard::signal();
  if (result.failure.empty()) {
    // The files are cut first, because the manifest is then brought in line with what is left.
    // After any failure, a failed stop included, both steps are skipped and everything drained
    // stays.
    keep_frames(stream_file_set(base), wanted);
    trim_stream_manifest(base, wanted, result.frame_bytes);
  }
  // Every file of the set's names is this recording's: an earlier set was
  // refused or removed before it started.
  result.files = stream_set_on_disk(base);
  // Counted from the files and not taken from the plan, so a recording ended early reports what it
  // really holds.
  for (const fs::path &file : result.files) result.frames += frames_in(file);
  return result;
}

void print_stream_result(const StreamResult &result) {
  const double megabytes = static_cast<double>(result.frames * result.frame_bytes) / 1e6;
  // A stop by a signal is no failure: it takes this branch and only adds the signal's name.
  if (result.failure.empty()) {
    const std::string stopped =
        result.interrupted ? " (stopped by " + signal_name(result.signal) + ")" : "";
    std::printf("Streamed %s (%s at %s each, %.1f MB) in %.1f s into %s%s:\n",
                count(result.frames, "frame").c_str(),
                seconds_text(static_cast<double>(result.frames) * result.frame_period_s).c_str(),
                seconds_text(result.frame_period_s).c_str(), megabytes, result.seconds,
                count(result.files.size(), "file").c_str(), stopped.c_str());
  } else {
    std::printf("The stream failed after %.1f s; kept %s (%.1f MB) in %s%s\n", result.seconds,
                count(result.frames, "frame").c_str(), megabytes,
                count(result.files.size(), "file").c_str(), result.files.empty() ? "" : ":");
  }
  for (const fs::path &file : result.files) {
    // A file that cannot be read gets its reason on its own line, and the list goes on.
    try {
      const ImageFileInfo info = inspect_image_file(file);
      std::printf("  %s  %s of %d x %d pixels, %d-bit\n", shown(file).c_str(),
                  count(info.frames, "frame").c_str(), info.rows, info.cols, info.bits);
    } catch (const Failure &unreadable) {
      std::printf("  %s  unreadable: %s\n", shown(file).c_str(), unreadable.what());
    }
  }
}

std::string stream_failure(const StreamResult &result) {
  std::string kept = "no file was kept";
  if (!result.files.empty()) {
    kept = "kept " + count(result.frames, "frame") + " in ";
    for (size_t i = 0; i < result.files.size(); ++i) {
      kept += (i == 0 ? "" : ", ") + shown(result.files[i]);
    }
  }
  return "the stream failed: " + result.failure + "; " + kept;
}

}  // namespace fova::cli
