// Progress shown on standard error: a line rewritten in place on a terminal,
// plain lines at most once a second otherwise (logs, pipes, tests).
#pragma once

#include <chrono>
#include <string>

namespace fova::cli {

class StatusLine {
 public:
  StatusLine();
  ~StatusLine();
  StatusLine(const StatusLine &) = delete;
  StatusLine &operator=(const StatusLine &) = delete;

  // Shows `text`; without a terminal only when a second has passed since the
  // last line or `force` is set.
  void update(const std::string &text, bool force = false);
  // Ends the line on a terminal (before other output).
  void finish();

 private:
  bool terminal_;
  bool open_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// "label [#######.......] 12/64  0:15 elapsed"
std::string progress_bar(const std::string &label, long done, long total, double elapsed_s);

}  // namespace fova::cli
