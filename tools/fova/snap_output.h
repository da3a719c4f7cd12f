// What a snap leaves behind: its frames in a raw or TIFF file, its mean and
// standard-deviation images with a heatmap, and a summary on stdout. Shared
// by `fova snap` and the demo.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "FOVA_SDK.h"
#include "run_settings.h"

namespace fova::cli {

enum class SnapFormat : uint32_t { raw = 0, tiff_lzw = 1, tiff = 2 };

// "auto" chooses TIFF for .tif/.tiff names, raw otherwise.
SnapFormat snap_format(const std::string &name, const std::filesystem::path &path);

// Prints frames, size, bit depth and the counts of the last snap.
void print_snap_summary(FOVA_Camera *camera);

void save_snap(FOVA_Camera *camera, const std::filesystem::path &path, SnapFormat format);

struct SnapStatisticsFiles {
  std::filesystem::path mean_csv;  // STEM_mean.csv
  std::filesystem::path std_csv;   // STEM_std.csv
  std::filesystem::path heatmap;   // STEM_mean.png
};

SnapStatisticsFiles snap_statistics_files(const std::filesystem::path &stem);

// Writes the mean and standard-deviation images as CSV and the mean as a
// heatmap, named as snap_statistics_files says, and says so; warns when
// pixels saturate (see saturation_counts), and every file records the
// settings and the saturated share. Without `settings` they are read from
// the camera.
void write_snap_statistics(FOVA_Camera *camera, const std::filesystem::path &stem,
                           const RunSettings *settings = nullptr);

}  // namespace fova::cli
