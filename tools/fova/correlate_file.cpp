/*
 * Turns a file set of frames into a saved correlation image and its report. Frame size, frame
 * count and pixel choice are checked first; then the reader hands the bytes in chunks to the
 * correlator, whose curves fill an image that is saved and passed to the report. A lambda called
 * after each chunk keeps the progress bar going. The image is saved only after the byte and frame
 * counts match what the inspection found.
 */
#include "correlate_file.h"

#include <chrono>
#include <cstdio>

#include "correlation_report.h"
#include "failure.h"
#include "fova_set_reader.h"
#include "paths.h"
#include "progress.h"
#include "stream_correlator.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

constexpr long max_pixels = 1024;  // what the correlator takes

using Clock = std::chrono::steady_clock;

}  // namespace

void correlate_file(const FileCorrelation &job) {
  const FileSet set = inspect_file_set(job.first);
  warn_about(set);
  const ImageFileInfo &format = set.format;
  const long pixels = static_cast<long>(format.rows) * format.cols;
  if (pixels > max_pixels) {
    throw Failure(shown(job.first) + " holds frames of " + std::to_string(format.rows) + " x " +
                  std::to_string(format.cols) + " pixels; the correlator takes at most " +
                  std::to_string(max_pixels));
  }
  if (set.frames == 0) throw Failure(shown(job.first) + " holds no whole frame");
  if (set.trailing != 0) {
    std::fprintf(stderr,
                 "fova: WARNING: %s ends with %ju bytes of a partial frame (a stream stopped "
                 "inside a frame); they are left out\n",
                 shown(set.files.back()).c_str(), set.trailing);
  }
  // Parsed before the read, so a bad pixel choice ends the command at once and not after a long
  // correlation.
  const std::vector<Pixel> chosen = chosen_pixels(job.pixels, format.rows, format.cols);
  const ReportFiles files = report_files(job.output, job.plot);

  StreamCorrelator correlator(job.channels, static_cast<int32_t>(pixels), format.bits);
  FileSetReader reader(set.files);
  const uintmax_t frame_bytes = format.frame_bytes();
  // Whole frames only: for 1,000 frames of 1,024 bytes the read is limited to 1,024,000 bytes,
  // which keeps a partial frame at the end out of the correlator.
  const uintmax_t bytes = set.frames * frame_bytes;
  const Clock::time_point start = Clock::now();
  Clock::time_point shown_at{};
  StatusLine status;
  // Captures by reference, so each call sees the reader's current count, rounded down to whole
  // frames. With `last` set, neither reason to skip applies.
  auto progress = [&](bool last) {
    const Clock::time_point now = Clock::now();
    const auto done = static_cast<long>(reader.bytes_read() / frame_bytes);
    // A terminal would be redrawn for every buffer; the full bar comes last.
    if (!last && (now - shown_at < std::chrono::milliseconds(100) ||
                  done == static_cast<long>(set.frames))) {
      return;
    }
    shown_at = now;
    status.update(progress_bar("Correlating frames", done, static_cast<long>(set.frames),
                               std::chrono::duration<double>(now - start).count()),
                  last);
  };
  const uintmax_t read = reader.read(
      [&](std::span<const uint8_t> chunk) {
        correlator.feed(chunk);
        progress(false);
      },
      bytes);
  progress(true);
  status.finish();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The files can change between inspection and read, so both the bytes delivered and the frames
  // the correlator completed must match.
  if (read != bytes || correlator.frames() != set.frames) {
    throw Failure("the set changed while it was read: " + std::to_string(correlator.frames()) +
                  " frames read of the " + std::to_string(set.frames) + " it held");
  }

  std::printf(
      "Correlated %ju frame%s of %d x %d pixels, %d-bit, from %zu file%s in %.2f s (%.0f MB/s)\n",
      set.frames, set.frames == 1 ? "" : "s", format.rows, format.cols, format.bits,
      set.files.size(), set.files.size() == 1 ? "" : "s", seconds,
      seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0.0);
  const CorrImage image = multi_tau_image(job.channels, static_cast<int32_t>(pixels));
  correlator.curves(job.frame_time_s, *image);
  save_correlation_image(*image, files.image);
  // The record's settings are used when there are any; otherwise the files supply name, size and
  // depth. The frame period is overwritten in both cases, so the report states the same lag unit
  // the curves were computed with.
  RunSettings settings = job.settings.value_or(RunSettings{});
  if (!job.settings) {
    settings.source = job.first.filename().string();
    settings.rows = format.rows;
    settings.cols = format.cols;
    settings.bits_per_pixel = format.bits;
  }
  settings.frame_period_s = job.frame_time_s;
  report_correlation(
      *image, {set.frames, format.cols, &settings, "correlate FILE", job.first.filename().string()},
      chosen, files);
}

}  // namespace fova::cli
