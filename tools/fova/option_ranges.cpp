/*
 * Builds range checks for command-line options and formats numbers for reading. The public checks
 * pass a predicate and its wording to range_check(), whose validator parses the text and returns
 * an empty string to accept it or a message to refuse it. The same wording serves as the
 * validator's description, so help and refusals agree.
 */
#include "option_ranges.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace fova::cli {
namespace {

// The option's text as a number; hexadecimal ("0xA4") is read as well.
bool parse_number(const std::string &text, double &value) {
  if (text.empty()) return false;
  errno = 0;
  char *end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // An overflow shows in errno, and the end test refuses trailing text such as "12x". strtod also
  // reads "nan" and "inf", which isfinite turns away.
  return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

CLI::Validator range_check(std::function<bool(double)> fits, const std::string &rule,
                           const std::string &why = "") {
  const std::string reason = why.empty() ? "" : " (" + why + ")";
  return CLI::Validator(
      [fits = std::move(fits), rule, reason](std::string &text) -> std::string {
        double value = 0;
        if (!parse_number(text, value)) return "'" + text + "' is not a number; it must be " + rule;
        if (!fits(value)) return text + " is not allowed; it must be " + rule + reason;
        return {};
      },
      rule);
}

}  // namespace

CLI::Validator between(double lo, double hi, const std::string &text, const std::string &why) {
  return range_check([lo, hi](double v) { return v >= lo && v <= hi; },
                     "from " + (text.empty() ? readable(lo) + " to " + readable(hi) : text), why);
}

CLI::Validator at_least(double lo) {
  return range_check([lo](double v) { return v >= lo; }, "at least " + readable(lo));
}

CLI::Validator above(double lo) {
  return range_check([lo](double v) { return v > lo; }, "above " + readable(lo));
}

std::string readable(double value) {
  // Below 1e15 a double holds whole numbers exactly and the cast to long long cannot overflow.
  if (std::floor(value) == value && std::fabs(value) < 1e15) {
    const auto whole = static_cast<long long>(std::fabs(value));
    std::string digits = std::to_string(whole);
    // Works from the right so that positions still to come do not shift: 1234567 gets commas at 4
    // and then 1, giving 1,234,567.
    for (auto at = static_cast<long>(digits.size()) - 3; at > 0; at -= 3) {
      digits.insert(static_cast<size_t>(at), ",");
    }
    return value < 0 ? "-" + digits : digits;
  }
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.6g", value);
  return text.data();
}

std::string count(uintmax_t n, const std::string &singular, const std::string &plural) {
  return readable(static_cast<double>(n)) + " " + (n == 1 ? singular : plural);
}

std::string seconds_text(double seconds) {
  std::array<char, 32> text{};
  // The unit is chosen for the value as shown: 999.999 us is 1.00 ms, never
  // "1000.00 us".
  const double magnitude = std::fabs(seconds);
  // Compares hundredths of the unit, rounded as printed: 999.999 us is 99,999.9 hundredths, rounds
  // to 100,000 and so moves on to ms. Zero skips both small units and prints as "0.00 s".
  if (magnitude != 0 && std::round(magnitude * 1e8) < 1e5) {
    std::snprintf(text.data(), text.size(), "%.2f us", seconds * 1e6);
  } else if (magnitude != 0 && std::round(magnitude * 1e5) < 1e5) {
    std::snprintf(text.data(), text.size(), "%.2f ms", seconds * 1e3);
  } else {
    std::snprintf(text.data(), text.size(), "%.2f s", seconds);
  }
  return text.data();
}

}  // namespace fova::cli
