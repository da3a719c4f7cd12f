/*
 * Writes progress to stderr, choosing at construction between rewriting one line and printing
 * separate ones. `open_` records that a rewritten line still lacks its newline, which finish or
 * the destructor supplies once.
 */
#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "terminal.h"

namespace fova::cli {

StatusLine::StatusLine() : terminal_(isatty(STDERR_FILENO) != 0) {}

StatusLine::~StatusLine() { finish(); }

void StatusLine::update(const std::string &text, bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (terminal_) {
    // A line wider than the terminal would wrap, and the next one would not
    // overwrite it.
    const std::optional<TerminalSize> size = terminal_size(STDERR_FILENO);
    const std::string shown =
        size && text.size() >= static_cast<size_t>(size->columns)
            ? text.substr(0, static_cast<size_t>(std::max(1, size->columns - 1)))
            : text;
    // The carriage return goes back to the line's start, and the escape clears what a longer
    // earlier text left behind.
    std::fprintf(stderr, "\r%s\x1b[K", shown.c_str());
    open_ = true;
  } else if (force || now - last_ >= std::chrono::seconds(1)) {
    std::fprintf(stderr, "%s\n", text.c_str());
    last_ = now;
  }
  std::fflush(stderr);
}

void StatusLine::finish() {
  if (open_) std::fputc('\n', stderr);
  open_ = false;
}

// For 12 of 64 after 75.9 s, the share 0.1875 * 30 = 5.625 gives 5 marks and 25 dots, then "12/64
// 1:15 elapsed". A total of zero draws an empty bar instead of dividing by it.
std::string progress_bar(const std::string &label, long done, long total, double elapsed_s) {
  constexpr int cells = 30;
  const double share = total > 0 ? std::clamp(static_cast<double>(done) / total, 0.0, 1.0) : 0.0;
  const int full = static_cast<int>(share * cells);
  std::string bar(static_cast<size_t>(full), '#');
  bar.append(static_cast<size_t>(cells - full), '.');
  const long seconds = static_cast<long>(elapsed_s);
  std::array<char, 96> tail{};
  std::snprintf(tail.data(), tail.size(), "] %ld/%ld  %ld:%02ld elapsed", done, total, seconds / 60,
                seconds % 60);
  return label + " [" + bar + tail.data();
}

}  // namespace fova::cli
