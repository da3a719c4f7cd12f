/*
 * Wraps the terminal calls of the live view and the yes/no question. KeyReader and HiddenCursor
 * change the terminal when built and undo it when destroyed, so each must live as long as its
 * effect is needed.
 */
#include "terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "failure.h"

namespace fova::cli {

bool is_terminal(int fd) { return isatty(fd) != 0; }

std::optional<TerminalSize> terminal_size(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return {};
  return TerminalSize{size.ws_col, size.ws_row};
}

KeyReader::KeyReader() {
  termios mode{};
  if (!is_terminal(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &mode) != 0) return;
  // The saved mode is also the sign that single-key mode is on: wait_key and the destructor both
  // go by it.
  saved_ = mode;
  // ISIG stays as it was, so Ctrl-C can still raise its signal.
  mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

KeyReader::~KeyReader() {
  if (saved_) tcsetattr(STDIN_FILENO, TCSANOW, &*saved_);
}

std::optional<char> KeyReader::wait_key(int timeout_ms) {
  if (!saved_) {
    // Keeps the caller's pace without a keyboard: 1500 ms becomes 1 s and 500000000 ns.
    const timespec pause{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
    return std::nullopt;
  }
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, timeout_ms) <= 0) return std::nullopt;
  char key = 0;
  if (read(STDIN_FILENO, &key, 1) != 1) return std::nullopt;
  return key;
}

}  // namespace fova::cli

namespace fova::cli {

HiddenCursor::HiddenCursor() {
  std::fputs("\x1b[?25l", stdout);
  std::fflush(stdout);
}

HiddenCursor::~HiddenCursor() {
  std::fputs("\x1b[?25h", stdout);
  std::fflush(stdout);
}

}  // namespace fova::cli

namespace fova::cli {

bool confirm(const std::string &question, bool assume_yes, const char *flag) {
  if (assume_yes) return true;
  if (!is_terminal(STDIN_FILENO)) {
    usage_error(std::string("this asks for confirmation on a terminal; add ") + flag +
                " to go ahead without asking");
  }
  std::fprintf(stderr, "%s [y/N] ", question.c_str());
  std::fflush(stderr);
  std::string answer;
  // Takes the whole line, so its rest is not left for a later read. An empty line or end of input
  // means no.
  for (int c; (c = std::fgetc(stdin)) != EOF && c != '\n';) answer += static_cast<char>(c);
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

}  // namespace fova::cli
