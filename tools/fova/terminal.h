// The terminal of the live view: keys read without echo or line editing,
// the cursor hidden while the image is redrawn in place.
#pragma once

#include <termios.h>

#include <optional>
#include <string>

namespace fova::cli {

bool is_terminal(int fd);

struct TerminalSize {
  int columns = 80;
  int lines = 24;
};

// The size of the terminal at `fd`, or nothing when it is none or does not
// say.
std::optional<TerminalSize> terminal_size(int fd);

class KeyReader {
 public:
  // Puts standard input into single-key mode when it is a terminal.
  KeyReader();
  ~KeyReader();
  KeyReader(const KeyReader &) = delete;
  KeyReader &operator=(const KeyReader &) = delete;

  // The next key pressed within `timeout_ms`, or nothing (also when standard
  // input is no terminal: then it only waits).
  std::optional<char> wait_key(int timeout_ms);

 private:
  std::optional<termios> saved_;
};

}  // namespace fova::cli

namespace fova::cli {

// Hides the terminal cursor while an image is redrawn in place.
class HiddenCursor {
 public:
  HiddenCursor();
  ~HiddenCursor();
  HiddenCursor(const HiddenCursor &) = delete;
  HiddenCursor &operator=(const HiddenCursor &) = delete;
};

}  // namespace fova::cli

namespace fova::cli {

// Asks `question` on the terminal and gives true for an answer starting with
// y. `assume_yes` answers for the user; without a terminal and without it
// the request is refused as a usage error naming `flag`.
bool confirm(const std::string &question, bool assume_yes, const char *flag);

}  // namespace fova::cli
