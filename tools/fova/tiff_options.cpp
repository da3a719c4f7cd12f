/*
 * Builds libtiff open options that keep the first error in the caller's string and drop warnings,
 * so neither is printed.
 */
#include "tiff_options.h"

#include <array>
#include <cstdarg>
#include <cstdio>

namespace fova::cli {
namespace {

int keep_error(TIFF *, void *user, const char *module, const char *format, va_list args) {
  auto &message = *static_cast<std::string *>(user);
  std::array<char, 512> text{};
  std::vsnprintf(text.data(), text.size(), format, args);
  if (message.empty()) {
    message = std::string(module != nullptr ? module : "libtiff") + ": " + text.data();
  }
  // A non-zero result tells libtiff the error is dealt with, so its global handler is not called.
  return 1;
}

int ignore_warning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

}  // namespace

TiffOptions quiet_tiff_options(std::string &first_error) {
  TiffOptions options(TIFFOpenOptionsAlloc());
  if (options) {
    // The string must outlive each handle opened with these options.
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_error, &first_error);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignore_warning, nullptr);
  }
  return options;
}

}  // namespace fova::cli
