// Option checks whose refusals and help read as a person writes a range
// ("1 to 131,072", "above 0"), and numbers and counts formatted for reading.
#pragma once

#include <cstdint>
#include <string>

#include <CLI/CLI.hpp>

namespace fova::cli {

// The value must lie in [lo, hi]; `text` says the range when the numbers
// are better written otherwise (0xA0 to 0xBF), `why` is added to a refusal.
CLI::Validator between(double lo, double hi, const std::string &text = "",
                       const std::string &why = "");
// The value must be at least `lo`.
CLI::Validator at_least(double lo);
// The value must be larger than `lo`.
CLI::Validator above(double lo);

// 131072 -> "131,072"; a fraction with up to 6 significant digits.
std::string readable(double value);

// "1 frame", "2 frames", "131,072 frames".
std::string count(uintmax_t n, const std::string &singular, const std::string &plural);
inline std::string count(uintmax_t n, const std::string &singular) {
  return count(n, singular, singular + "s");
}

// Seconds in the unit that reads best: "20.74 us", "1.00 ms", "3.52 s".
std::string seconds_text(double seconds);

}  // namespace fova::cli
