// The correlation image of a whole ".fova" file set (or raw image file),
// read through a fixed-size buffer with a progress bar.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "run_settings.h"

namespace fova::cli {

struct FileCorrelation {
  std::filesystem::path first;  // the first file of the set
  int32_t channels = 10;
  double frame_time_s = 0;       // the lag unit
  std::filesystem::path output;  // the correlation image file
  std::string plot;              // empty: named after the output
  std::vector<std::string> pixels;
  // What the set's record says of its settings; without one the outputs
  // carry the frame size and depth of the files and frame_time_s.
  std::optional<RunSettings> settings;
};

// Saves the image, the plot and the table and prints the summary; throws a
// Failure for a missing, damaged or inconsistent set.
void correlate_file(const FileCorrelation &job);

}  // namespace fova::cli
