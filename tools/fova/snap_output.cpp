/*
 * Turns the camera's last snap into files and printed text. write_snap_statistics has the SDK
 * compute the mean and deviation images, finds the counts at which a pixel saturates, and puts the
 * same saturation fields and run settings into both CSV files and the heatmap. The helpers above
 * it only build text and paths. The functions read the frames the camera object holds, so a snap
 * must have been taken first.
 */
#include "snap_output.h"

#include <array>
#include <cstdio>
#include <optional>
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

// Appends to the last name and does not replace an extension, so a stem with a dot stays whole:
// "run.1" and "_mean.csv" give "run.1_mean.csv".
fs::path with_suffix(const fs::path &stem, const char *suffix) {
  fs::path path = stem;
  path += suffix;
  return path;
}

std::string number(const char *format, double value) {
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), format, value);
  return text.data();
}

// Why `limit` counts is as far as a pixel goes: the depth of its values, or
// one count per dead time over the exposure.
std::string saturation_reason(double limit, const RunSettings &run) {
  // An unknown depth is taken as 16 bits. At 8 bits a limit of 255 or more is put down to the
  // value's depth, while a limit of 200 is put down to the dead time.
  const int bits = run.bits_per_pixel.value_or(16);
  if (limit >= (bits == 8 ? 255.0 : 65535.0)) {
    return "the largest " + std::to_string(bits) + "-bit value";
  }
  std::string reason = "one count per dead time of " +
                       number("%.0f", run.dead_time_ns.value_or(0)) + " ns in the " +
                       number("%.4g", run.exposure_s.value_or(0) * 1e6) + " us exposure";
  // Gating and summing are named only when they are in use, since they too shape the limit: an
  // exposure of 1.04e-5 s prints as "10.4 us", and an integration of 4 adds "times 4 frames
  // summed".
  if (run.gate.value_or(false))
    reason += " gated to " + number("%.0f", run.gate_width_percent.value_or(100)) + " %";
  if (run.integration.value_or(1) > 1) {
    reason += ", times " + std::to_string(*run.integration) + " frames summed";
  }
  return reason;
}

void warn_saturation(const Saturation &s, double limit, const RunSettings &run) {
  if (s.saturated == 0) return;
  std::fprintf(stderr,
               "fova: WARNING: %u of %u pixels saturate: %s of the values are at %s counts or "
               "more (%s); their means and deviations understate the light. Lower the light or "
               "the exposure\n",
               s.pixels_hit, s.pixels, number("%.3g %%", 100.0 * s.fraction()).c_str(),
               number("%.0f", limit).c_str(), saturation_reason(limit, run).c_str());
}

OutputFields saturation_fields(const Saturation &s, const std::optional<double> &limit,
                               uint32_t frames) {
  // Without a limit the field reads "not known", so a reader of the file can tell an unchecked
  // image from one that has no saturated values.
  return {{"frames", std::to_string(frames)},
          {"saturation_limit_counts", limit ? number("%.0f", *limit) : "not known"},
          {"saturated_fraction", number("%.6g", s.fraction())},
          {"saturated_pixels", std::to_string(s.pixels_hit) + " of " + std::to_string(s.pixels)}};
}

}  // namespace

// A name other than the three formats falls through to the extension, which is compared exactly:
// "a.tif" gives TIFF, "a.TIF" gives raw.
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
  // The first and last row and column are both part of the image, hence the + 1: rows 0 to 31 are
  // 32 rows.
  std::printf("Snap: %s of %d x %d pixels, %d-bit, frame period %s\n",
              count(camera->snap_settings.n_frames, "frame").c_str(),
              settings.row_last - settings.row_first + 1,
              settings.col_last - settings.col_first + 1, snap_bits(camera),
              seconds_text(period).c_str());
  std::printf("Settings: %s\n", describe_settings(*camera).c_str());
  // The rate is the mean divided by the frame period: 2 counts in 1e-5 s are 2e+05 counts/s. A
  // period that is not above 0 prints a rate of 0 and avoids the division.
  std::printf(
      "Counts per pixel and frame: mean %.3f, min %.0f, max %.0f (mean rate %.4g counts/s)\n",
      s.mean, s.min, s.max, period > 0 ? s.mean / period : 0.0);
}

void save_snap(FOVA_Camera *camera, const fs::path &path, SnapFormat format) {
  const auto frames = static_cast<uint32_t>(camera->snap_settings.n_frames);
  // The enum's number goes to the SDK as its format code, so the values of SnapFormat must not be
  // renumbered.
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

void write_snap_statistics(FOVA_Camera *camera, const fs::path &stem, const RunSettings *given) {
  // Works on a copy, because the next line replaces the bit depth with that of the snap itself.
  // This must come before saturation_counts and the file comments, which both use the depth.
  RunSettings run = given != nullptr ? *given : camera_settings(*camera, std::nullopt);
  run.bits_per_pixel = snap_bits(camera);
  const FOVA_Settings &settings = *camera->link->settings;
  const int rows = settings.row_last - settings.row_first + 1;
  const int cols = settings.col_last - settings.col_first + 1;
  // The SDK fills these buffers through bare pointers, so both must have one double per pixel
  // before the calls.
  std::vector<double> mean(static_cast<size_t>(settings.n_pixels));
  std::vector<double> deviation(mean.size());
  check(FOVA_Average_Img(camera, mean.data()), "FOVA_Average_Img");
  check(FOVA_StDev_Img(camera, deviation.data()), "FOVA_StDev_Img");
  const std::optional<double> limit = saturation_counts(run);
  // The frames are searched for saturated values only when a limit is known; otherwise a default
  // Saturation stands in and no warning is printed.
  const Saturation saturation = limit ? snap_saturation(camera, *limit) : Saturation{};
  if (limit) warn_saturation(saturation, *limit, run);

  const auto frames = static_cast<uint32_t>(camera->snap_settings.n_frames);
  const OutputFields fields = saturation_fields(saturation, limit, frames);
  // The names bind by position in SnapStatisticsFiles. Its three members have the same type, so
  // reordering them would still compile but swap the files.
  const auto [mean_csv, std_csv, heatmap] = snap_statistics_files(stem);
  OutputFields mean_fields{{"image", "mean counts per pixel and frame"}};
  OutputFields std_fields{{"image", "standard deviation of the counts per pixel and frame"}};
  mean_fields.insert(mean_fields.end(), fields.begin(), fields.end());
  std_fields.insert(std_fields.end(), fields.begin(), fields.end());
  write_grid_csv(mean_csv, mean, rows, cols, csv_comment_lines("snap --stats", mean_fields, run));
  write_grid_csv(std_csv, deviation, rows, cols,
                 csv_comment_lines("snap --stats", std_fields, run));
  const Range range = range_of(mean);
  PngNotes notes{
      "mean counts/frame",
      settings_caption(run),
      {{"Title", "Mean counts per pixel and frame of " + std::to_string(frames) + " frames"},
       {"Description", settings_caption(run)}}};
  // The fields follow the title and description in the PNG's text, which gives the heatmap the
  // same record as the CSV files.
  for (const OutputFields &group : {fields, settings_fields(run)}) {
    notes.text.insert(notes.text.end(), group.begin(), group.end());
  }
  write_heatmap_png(heatmap, mean, rows, cols, range, notes);
  const Stats m = stats_of(std::span<const double>(mean));
  const Stats d = stats_of(std::span<const double>(deviation));
  std::printf("Mean image %s (%.3f to %.3f), standard deviation %s (mean %.3f), heatmap %s\n",
              shown(mean_csv).c_str(), m.min, m.max, shown(std_csv).c_str(), d.mean,
              shown(heatmap).c_str());
}

}  // namespace fova::cli
