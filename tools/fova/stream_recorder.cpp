#include "stream_recorder.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

#include "failure.h"
#include "image_files.h"
#include "interrupt.h"
#include "paths.h"
#include "progress.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double camera_memory_bytes = 256.0 * 1024 * 1024;
constexpr double memory_warning_share = 0.75;

// Frame data on disk so far, headers left out.
struct Written {
  size_t files = 0;
  uintmax_t bytes = 0;
};

Written written(const fs::path &base) {
  Written w;
  for (const fs::path &file : stream_file_set(base)) {
    ++w.files;
    w.bytes += fs::file_size(file) - 3;
  }
  return w;
}

class Drain {
 public:
  explicit Drain(FOVA_Camera *camera) : camera_(camera) {}

  // Moves the camera memory into the files; false once the camera reported
  // its memory full (frames were lost).
  bool operator()() {
    double level = 0;
    const int result = FOVA_Get_Memory(camera_, &level);
    level_ = level;
    if (result == RES_MEMORY_FULL) {
      std::fprintf(stderr,
                   "\nfova: WARNING: the camera memory filled up and frames were lost; stopping. "
                   "The files hold what was drained.\n");
      return false;
    }
    check(result, "FOVA_Get_Memory");
    if (level > memory_warning_share * camera_memory_bytes && !warned_) {
      std::fprintf(stderr,
                   "\nfova: WARNING: the camera memory is %.0f %% full: the files are not keeping "
                   "up with the camera\n",
                   100.0 * level / camera_memory_bytes);
      warned_ = true;
    }
    return true;
  }
  double level() const { return level_; }

 private:
  FOVA_Camera *camera_;
  double level_ = 0;
  bool warned_ = false;
};

}  // namespace

StreamResult record_stream(FOVA_Camera *camera, const fs::path &base, const StreamPlan &plan,
                           const DrainObserver &drained) {
  check(FOVA_Start_ContAcq(camera, base.c_str()), "FOVA_Start_ContAcq");
  const FOVA_Settings &settings = *camera->link->settings;
  StreamResult result;
  result.frame_bytes = static_cast<uintmax_t>(settings.row_last - settings.row_first + 1) *
                       (settings.col_last - settings.col_first + 1) *
                       (camera->stream_header[2] / 8);
  const Clock::time_point start = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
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
    return w.bytes / result.frame_bytes;
  };

  bool healthy = true;
  while (healthy && !InterruptGuard::interrupted()) {
    std::this_thread::sleep_for(std::chrono::duration<double>(plan.poll_s));
    healthy = drain();
    if (drained) drained(false);
    const uintmax_t frames = report(false);
    if (plan.frames != 0 ? frames >= plan.frames : elapsed() >= plan.duration_s) break;
  }
  // What the camera recorded since the last drain is still in its memory.
  if (healthy) healthy = drain();
  if (drained) drained(true);
  report(true);
  status.finish();
  check(FOVA_Stop_ContAcq(camera), "FOVA_Stop_ContAcq");

  result.seconds = elapsed();
  result.memory_full = !healthy;
  result.interrupted = InterruptGuard::interrupted();
  result.files = stream_file_set(base);
  if (plan.frames != 0) {
    keep_frames(result.files, plan.frames);
    result.files = stream_file_set(base);
  }
  for (const fs::path &file : result.files) result.frames += inspect_image_file(file).frames;
  return result;
}

void print_stream_result(const StreamResult &result) {
  std::printf("Streamed %ju frames (%.1f MB) in %.1f s into %zu file%s%s:\n", result.frames,
              static_cast<double>(result.frames * result.frame_bytes) / 1e6, result.seconds,
              result.files.size(), result.files.size() == 1 ? "" : "s",
              result.interrupted ? " (stopped by Ctrl-C)" : "");
  for (const fs::path &file : result.files) {
    const ImageFileInfo info = inspect_image_file(file);
    std::printf("  %s  %ju frames of %d x %d pixels, %d-bit\n", shown(file).c_str(), info.frames,
                info.rows, info.cols, info.bits);
  }
}

}  // namespace fova::cli
