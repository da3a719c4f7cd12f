// The correlation of a stream while it is recorded: after every drain the
// new frame bytes are read back from the files (the page cache has them)
// and fed to a stream correlator; once a second the mean curve and its
// fitted correlation time are shown, redrawn in place on a terminal.
//
// The reading and feeding run on a thread of their own, so that a drain
// never waits for the correlation: the drain thread only tells it that
// there is more, and shows the curve between two of its reads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "fova_set_reader.h"
#include "stream_correlator.h"

namespace fova::cli {

class LiveCorrelation {
 public:
  // `frame_limit` 0: every frame of the set, else at most that many.
  LiveCorrelation(const std::filesystem::path &base, int32_t channels, int32_t pixels,
                  double lag_unit_s, uintmax_t frame_limit);
  LiveCorrelation(const LiveCorrelation &) = delete;
  LiveCorrelation &operator=(const LiveCorrelation &) = delete;
  ~LiveCorrelation();

  // Called after each drain; `last` after the final one, which returns once
  // every frame on disk is fed. Throws what the feeding thread met.
  void drained(bool last);

  uint64_t frames();
  // The curves of all frames fed (at least one complete frame).
  const CorrIm &image();

 private:
  void start();
  void show(bool last);
  // The feeding thread: reads what is new whenever told, until the end.
  void feed_loop();
  void stop_feeding();

  std::mutex feeding_;  // the correlator; the reader is the feeding thread's
  std::mutex told_;     // more_, ending_, failure_
  std::condition_variable wake_;
  bool more_ = false;
  bool ending_ = false;
  std::exception_ptr failure_;
  std::thread feeder_;

  std::filesystem::path base_;
  FileSetReader reader_;
  int32_t channels_;
  int32_t pixels_;
  double lag_unit_s_;
  uintmax_t frame_limit_;
  uintmax_t byte_limit_ = UINTMAX_MAX;
  std::optional<StreamCorrelator> correlator_;  // once the depth is known from the file
  CorrImage image_;
  bool terminal_;
  int drawn_lines_ = 0;
  std::chrono::steady_clock::time_point shown_at_;
};

}  // namespace fova::cli
