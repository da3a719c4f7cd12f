/*
 * Builds the messages and exceptions with which commands give up. check turns a bad SDK result
 * into a Failure, with result_text supplying the wording from the SDK or, where that has none,
 * from a small table.
 */
#include "failure.h"

#include <array>
#include <string_view>
#include <utility>

#include "FOVA_SDK.h"

namespace fova::cli {

void usage_error(const std::string &message) { throw Failure(message, exit_usage); }

namespace {

// The codes the SDK prints no message for.
constexpr std::array<std::pair<int, std::string_view>, 3> silent_codes{{
    {RES_UNSUPPORTED_INTERFACE, "The module is of an unsupported board model."},
    {RES_TRANSFER_FAILED, "A data transfer from the camera failed."},
    {RES_PIPE_READ_FAILED, "A QRN data read failed."},
}};

}  // namespace

std::string result_text(int code) {
  const std::string suffix = " (result " + std::to_string(code) + ")";
  const char *format = FOVA_Result_Message(code);
  if (format == nullptr) {
    for (const auto &[silent, text] : silent_codes) {
      if (silent == code) return std::string(text) + suffix;
    }
    return "The call failed." + suffix;
  }
  // A view that is only trimmed, then copied on return. "(ERROR) %s: Bad value.\n" with code -6
  // becomes "Bad value. (result -6)"; a text without the label keeps its start.
  std::string_view text(format);
  // The formats read "(ERROR) %s: <sentence>\n".
  if (const size_t at = text.find("%s: "); at != std::string_view::npos) text.remove_prefix(at + 4);
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return std::string(text) + suffix;
}

void check(int result, const char *call) {
  if (result != RES_OK) throw Failure(std::string(call) + " failed: " + result_text(result));
}

}  // namespace fova::cli
