// Catches what the SDK prints while a capture lives, through its message
// handler: the start-up lines of a camera link, the report rows of a
// calibration. The program shows them only when asked or when something
// failed, and reads the rows to drive a progress bar.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace fova::cli {

class MessageCapture {
 public:
  using LineHandler = std::function<void(std::string_view line)>;

  // Takes the SDK's lines from now on; `on_line` (optional) sees each one
  // as it comes, on the thread of the SDK call that printed it.
  explicit MessageCapture(LineHandler on_line = {});
  ~MessageCapture();
  MessageCapture(const MessageCapture &) = delete;
  MessageCapture &operator=(const MessageCapture &) = delete;

  // Gives the lines back to standard output and returns everything caught,
  // each line with its newline. Later calls give "".
  std::string release();

 private:
  static void take(const char *line, void *user);

  LineHandler on_line_;
  bool active_ = false;
  std::string text_;
};

}  // namespace fova::cli
