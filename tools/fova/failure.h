// How a command gives up: one exception type carrying the line for stderr
// and the exit status, caught once in main.
#pragma once

#include <stdexcept>
#include <string>

namespace fova::cli {

inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string &message, int status = exit_failure)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// A usage mistake found after parsing (exit status 2).
[[noreturn]] void usage_error(const std::string &message);

// The SDK's text for a result code, without its "(ERROR) label:" frame,
// e.g. "The parameters provided to the function were outside the valid
// boundaries. (result -6)".
std::string result_text(int code);

// Throws a Failure naming the SDK call and its result unless it is RES_OK.
// The SDK has already printed its own message on stdout.
void check(int result, const char *call);

}  // namespace fova::cli
