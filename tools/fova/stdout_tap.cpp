/*
 * Swaps file descriptor 1 for a pipe and lets a thread drain it until release() puts the old
 * descriptor back. The thread appends to text_ under the mutex and passes whole lines to the
 * handler. The destructor calls release(), so output is restored even when the caller leaves
 * early.
 */
#include "stdout_tap.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "failure.h"

namespace fova::cli {

StdoutTap::StdoutTap(LineHandler on_line) : on_line_(std::move(on_line)) {
  // Text buffered before the tap would otherwise end up in the pipe.
  std::fflush(stdout);
  std::array<int, 2> fds{};
  if (pipe(fds.data()) != 0)
    throw Failure(std::string("cannot make a pipe: ") + std::strerror(errno));
  saved_stdout_ = dup(STDOUT_FILENO);
  dup2(fds[1], STDOUT_FILENO);
  close(fds[1]);
  read_end_ = fds[0];
  reader_ = std::thread([this] { read_all(read_end_); });
}

StdoutTap::~StdoutTap() { release(); }

void StdoutTap::read_all(int fd) {
  std::array<char, 4096> chunk{};
  std::string pending;
  for (;;) {
    const ssize_t got = read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const std::string_view piece(chunk.data(), static_cast<size_t>(got));
    {
      const std::lock_guard lock(mutex_);
      text_.append(piece);
    }
    if (!on_line_) continue;
    // A read can end inside a line, so the rest waits here for the next one. The handler runs
    // without the lock held.
    pending.append(piece);
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      on_line_(std::string_view(pending).substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  if (on_line_ && !pending.empty()) on_line_(pending);
}

std::string StdoutTap::release() {
  if (saved_stdout_ < 0) return {};
  // Buffered text must reach the pipe before the descriptor is switched back.
  std::fflush(stdout);
  // Putting the saved descriptor back closes the pipe's last write end, so
  // the reader sees the end of the data.
  dup2(saved_stdout_, STDOUT_FILENO);
  close(saved_stdout_);
  saved_stdout_ = -1;
  // Joining first ensures that the last bytes are in text_ and that no read uses the descriptor
  // closed next.
  reader_.join();
  close(read_end_);
  read_end_ = -1;
  const std::lock_guard lock(mutex_);
  return std::move(text_);
}

}  // namespace fova::cli
