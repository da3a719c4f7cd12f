// The correlation of a stream while it is recorded: after every drain the
// new frame bytes are read back from the files (the page cache has them)
// and fed to a stream correlator; once a second the mean curve and its
// fitted correlation time are shown, redrawn in place on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "fova_set_reader.h"
#include "stream_correlator.h"

namespace fova::cli {

class LiveCorrelation {
 public:
  // `frame_limit` 0: every frame of the set, else at most that many.
  LiveCorrelation(const std::filesystem::path &base, int32_t channels, int32_t pixels,
                  double lag_unit_s, uintmax_t frame_limit);

  // Called after each drain; `last` after the final one.
  void drained(bool last);

  uint64_t frames() const;
  // The curves of all frames fed (at least one complete frame).
  const CorrIm &image();

 private:
  void start();
  void show(bool last);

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
