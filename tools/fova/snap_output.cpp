#include "snap_output.h"

#include <cstdio>
#include <vector>

#include "acquisition.h"
#include "failure.h"
#include "frame_stats.h"
#include "option_ranges.h"
#include "paths.h"
#include "render/grid_csv.h"
#include "render/heatmap_png.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

fs::path with_suffix(const fs::path &stem, const char *suffix) {
  fs::path path = stem;
  path += suffix;
  return path;
}

}  // namespace

SnapFormat snap_format(const std::string &name, const fs::path &path) {
  if (name == "raw") return SnapFormat::raw;
  if (name == "tiff") return SnapFormat::tiff;
  if (name == "tiff-lzw") return SnapFormat::tiff_lzw;
  const std::string extension = path.extension().string();
  return extension == ".tif" || extension == ".tiff" ? SnapFormat::tiff : SnapFormat::raw;
}

void print_snap_summary(FOVA_Camera *camera) {
  const Stats s = snap_stats(camera);
  const FOVA_Settings &settings = *camera->link->settings;
  const double period = frame_period_s(*camera);
  std::printf("Snap: %s of %d x %d pixels, %d-bit, frame period %.2f us\n",
              count(camera->snap_settings.n_frames, "frame").c_str(),
              settings.row_last - settings.row_first + 1,
              settings.col_last - settings.col_first + 1, snap_bits(camera), period * 1e6);
  std::printf("Settings: %s\n", describe_settings(*camera).c_str());
  std::printf(
      "Counts per pixel and frame: mean %.3f, min %.0f, max %.0f (mean rate %.4g counts/s)\n",
      s.mean, s.min, s.max, period > 0 ? s.mean / period : 0.0);
}

void save_snap(FOVA_Camera *camera, const fs::path &path, SnapFormat format) {
  const auto frames = static_cast<uint32_t>(camera->snap_settings.n_frames);
  check(FOVA_Save_Img_Disk(camera, 1, frames, path.c_str(), static_cast<uint32_t>(format)),
        "FOVA_Save_Img_Disk");
  const char *kind = format == SnapFormat::raw        ? "raw image file"
                     : format == SnapFormat::tiff_lzw ? "multi-page TIFF, LZW"
                                                      : "multi-page TIFF";
  std::printf("Saved %s (%s, %s)\n", shown(path).c_str(), kind, count(frames, "frame").c_str());
}

SnapStatisticsFiles snap_statistics_files(const fs::path &stem) {
  return {with_suffix(stem, "_mean.csv"), with_suffix(stem, "_std.csv"),
          with_suffix(stem, "_mean.png")};
}

void write_snap_statistics(FOVA_Camera *camera, const fs::path &stem) {
  const FOVA_Settings &settings = *camera->link->settings;
  const int rows = settings.row_last - settings.row_first + 1;
  const int cols = settings.col_last - settings.col_first + 1;
  std::vector<double> mean(static_cast<size_t>(settings.n_pixels));
  std::vector<double> deviation(mean.size());
  check(FOVA_Average_Img(camera, mean.data()), "FOVA_Average_Img");
  check(FOVA_StDev_Img(camera, deviation.data()), "FOVA_StDev_Img");

  const auto [mean_csv, std_csv, heatmap] = snap_statistics_files(stem);
  write_grid_csv(mean_csv, mean, rows, cols);
  write_grid_csv(std_csv, deviation, rows, cols);
  const Range range = range_of(mean);
  write_heatmap_png(heatmap, mean, rows, cols, range);
  const Stats m = stats_of(std::span<const double>(mean));
  const Stats d = stats_of(std::span<const double>(deviation));
  std::printf("Mean image %s (%.3f to %.3f), standard deviation %s (mean %.3f), heatmap %s\n",
              shown(mean_csv).c_str(), m.min, m.max, shown(std_csv).c_str(), d.mean,
              shown(heatmap).c_str());
}

}  // namespace fova::cli
