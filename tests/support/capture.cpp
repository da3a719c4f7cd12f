/*
 * Swaps descriptors 1 and 2 for temporary files while a callback runs, then reads those files back
 * as text. Redirect owns its file and a duplicate of the descriptor it displaced. capture depends
 * on the order flush, redirect, call, flush, restore, read.
 */
#include "support/capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace fova_test {
namespace {

class Redirect {
 public:
  explicit Redirect(int fd) : fd_(fd), file_(std::tmpfile()) {
    if (file_ == nullptr) throw std::runtime_error("capture: no temporary file");
    saved_ = dup(fd_);
    if (saved_ < 0 || dup2(fileno(file_), fd_) < 0) {
      throw std::runtime_error("capture: cannot redirect");
    }
  }
  Redirect(const Redirect &) = delete;
  Redirect &operator=(const Redirect &) = delete;
  // Puts the descriptor back even when the call throws; after an explicit restore saved_ is -1, so
  // nothing is done twice.
  ~Redirect() {
    restore();
    if (file_ != nullptr) std::fclose(file_);
  }

  void restore() {
    if (saved_ >= 0) {
      dup2(saved_, fd_);
      close(saved_);
      saved_ = -1;
    }
  }

  std::string text() {
    std::string all;
    std::rewind(file_);
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) all.append(chunk, n);
    return all;
  }

 private:
  int fd_;
  std::FILE *file_;
  int saved_ = -1;
};

}  // namespace

Captured capture(const std::function<void()> &call) {
  std::fflush(stdout);
  std::fflush(stderr);
  Redirect out(1);
  Redirect err(2);
  call();
  // Text still buffered here would otherwise reach the real streams after restore.
  std::fflush(stdout);
  std::fflush(stderr);
  out.restore();
  err.restore();
  return {out.text(), err.text()};
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  // A last line without a newline still counts: "a\n\nb\n" and "a\n\nb" both give "a", "" and "b".
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace fova_test
