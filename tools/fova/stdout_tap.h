// Catches what the SDK prints on standard output while it is tapped: the
// start-up chatter of a camera link, the report rows of a calibration. The
// program shows it only when asked or when something failed, and reads the
// rows to drive a progress bar.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace fova::cli {

class StdoutTap {
 public:
  using LineHandler = std::function<void(std::string_view line)>;

  // Redirects file descriptor 1 into a pipe; `on_line` (optional) sees every
  // complete line as it arrives, on the tap's reader thread.
  explicit StdoutTap(LineHandler on_line = {});
  ~StdoutTap();
  StdoutTap(const StdoutTap &) = delete;
  StdoutTap &operator=(const StdoutTap &) = delete;

  // Restores standard output and gives everything caught. Later calls give "".
  std::string release();

 private:
  void read_all(int fd);

  LineHandler on_line_;
  int saved_stdout_ = -1;
  int read_end_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::string text_;
};

}  // namespace fova::cli
