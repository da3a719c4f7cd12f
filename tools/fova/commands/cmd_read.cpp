// fova read: one frame of a .fova stream set, a raw image file or a TIFF
// file fova wrote, printed or drawn as a PNG heatmap; --info shows the
// files, the frame count and what the set's manifest or the TIFF's OME-XML
// recorded.
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands/commands.h"
#include "failure.h"
#include "fova_set_reader.h"
#include "frame_stats.h"
#include "image_files.h"
#include "option_ranges.h"
#include "paths.h"
#include "render/heatmap.h"
#include "render/heatmap_png.h"
#include "set_summary.h"
#include "terminal.h"
#include "tiff_file.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

// Shows one recorded frame, or describes the file it came from. run_read first separates --info,
// which reads no pixels, from print_frame; both ask is_tiff_file which of two paths to take.
// tiff_frame and set_frame each inspect the file, warn of damage, refuse a frame number past the
// end and only then read, and both deliver the same Frame. From there on, statistics, colour range
// and output no longer depend on the kind of file.
struct ReadOptions {
  std::string file;
  int32_t frame = 1;
  bool info = false;
  std::string png;
  bool heatmap = false;
};

// The pixels of frame `frame` (from 1) of the set or TIFF file at `path`.
struct Frame {
  // Holds rows times cols values once a reader has returned it.
  std::vector<uint16_t> pixels;
  int rows = 0;
  int cols = 0;
};

// Never returns, so callers can go on as if the frame exists. A file without frames gets its own
// wording, as "frames 1 to 0" would make no sense.
[[noreturn]] void refuse_frame(const ReadOptions &options, const fs::path &path, uintmax_t frames) {
  throw Failure("cannot read frame " + std::to_string(options.frame) + " of " + shown(path) +
                (frames == 0 ? ": it holds no whole frame"
                             : ": it holds frames 1 to " + std::to_string(frames)));
}

// Damage is no reason to stop: the frames that can be found are still shown. The warning goes to
// stderr, which keeps it out of redirected numbers.
void warn_about(const fs::path &path, const TiffInfo &info) {
  if (info.damage.empty()) return;
  std::fprintf(stderr, "fova: WARNING: %s is damaged: %s\n", shown(path).c_str(),
               info.damage.c_str());
}

Frame tiff_frame(const ReadOptions &options, const fs::path &path) {
  const TiffInfo info = inspect_tiff(path);
  warn_about(path, info);
  // The cast relies on the frame being at least 1, which the option's check ensures; a negative
  // number would turn into a huge one.
  if (static_cast<uintmax_t>(options.frame) > info.pages) refuse_frame(options, path, info.pages);
  Frame frame;
  frame.pixels = read_tiff_page(path, static_cast<uint32_t>(options.frame), frame.rows, frame.cols);
  return frame;
}

Frame set_frame(const ReadOptions &options, const fs::path &path) {
  // The program's own look says what is wrong with a file in words.
  const FileSet set = inspect_file_set(path);
  warn_about(set);
  if (static_cast<uintmax_t>(options.frame) > set.frames) refuse_frame(options, path, set.frames);
  // The frame number counts over the whole set, but the library call below reads a single file, so
  // it is turned into a file and a number within that file.
  const auto [file, local] = locate_frame(set, static_cast<uintmax_t>(options.frame));
  // As many as the reader may give, should the file change meanwhile.
  Frame frame;
  frame.pixels.resize(static_cast<size_t>(sensor_side) * sensor_side);
  std::array<uint16_t, 2> dims{};
  check(FOVA_ReadFOVAFileFormatImage(file.c_str(), static_cast<uint32_t>(local),
                                     frame.pixels.data(), dims.data()),
        "FOVA_ReadFOVAFileFormatImage");
  // The library gives the rows first, then the columns.
  frame.rows = dims[0];
  frame.cols = dims[1];
  // Cuts the full-sensor buffer down to the frame: 32 x 64 pixels keep the first 2048 values.
  // Without this the unused zeros would enter the mean and the minimum.
  frame.pixels.resize(static_cast<size_t>(frame.rows) * frame.cols);
  return frame;
}

void print_frame(const ReadOptions &options, const fs::path &path) {
  const Frame frame = is_tiff_file(path) ? tiff_frame(options, path) : set_frame(options, path);
  const int rows = frame.rows;
  const int cols = frame.cols;
  // The drawing functions take doubles, while the statistics work on the 16-bit pixels themselves.
  const std::vector<double> values(frame.pixels.begin(), frame.pixels.end());
  const Stats s = stats_of(std::span<const uint16_t>(frame.pixels));

  std::printf("%s frame %d: %d x %d pixels, mean %.3f, min %.0f, max %.0f\n", shown(path).c_str(),
              options.frame, rows, cols, s.mean, s.min, s.max);
  const Range range = range_of(values);
  // A PNG replaces the terminal output: after the summary line neither numbers nor a heatmap are
  // printed, even with --heatmap.
  if (!options.png.empty()) {
    const fs::path png = resolve(options.png);
    write_heatmap_png(png, values, rows, cols, range);
    std::printf("Heatmap written to %s\n", shown(png).c_str());
    return;
  }
  // On a terminal the heatmap comes with the numbers below it. Redirected output gets numbers
  // only, and --heatmap gives the heatmap alone in both cases.
  if (options.heatmap || is_terminal(1)) {
    std::printf("%s%s\n", halfblock_heatmap(values, rows, cols, range).c_str(),
                colour_bar(range, cols).c_str());
  }
  if (!options.heatmap) std::fputs(plain_grid(values, rows, cols).c_str(), stdout);
}

void run_read(const ReadOptions &options) {
  const fs::path path = resolve(options.file);
  // --info wins over the other options: the frame number, --png and --heatmap have no effect with
  // it.
  if (options.info) {
    if (is_tiff_file(path)) {
      const TiffInfo info = inspect_tiff(path);
      warn_about(path, info);
      print_tiff_summary(path, info);
      return;
    }
    const FileSet set = inspect_file_set(path);
    warn_about(set);
    print_set_summary(path, set);
    return;
  }
  print_frame(options, path);
}

}  // namespace

void add_read(CLI::App &program, Commands &commands) {
  auto options = std::make_shared<ReadOptions>();
  CLI::App *command = program.add_subcommand(
      "read", "Show a frame of a .fova stream set, a raw image file or a TIFF file fova wrote");
  command
      ->add_option("file", options->file,
                   "A .fova file (the first of its set, or its .fova.json manifest: the whole "
                   "set is read), a raw image file or a TIFF file")
      ->required()
      ->check(CLI::ExistingFile);
  // The lower bound is checked here, the upper one only after the file has been inspected.
  command
      ->add_option("-f,--frame", options->frame,
                   "Frame to show, counted from 1 over the whole set (a TIFF: its page)")
      ->check(at_least(1))
      ->capture_default_str();
  command->add_flag("-i,--info", options->info,
                    "Show the files, the frame count and, from a manifest or OME-XML, the frame "
                    "period, the settings and the losses");
  command->add_option("--png", options->png, "Write the frame as a PNG heatmap instead");
  command->add_flag("--heatmap", options->heatmap,
                    "Draw the frame as a coloured heatmap instead of numbers");
  commands.push_back({command, [options] { run_read(*options); }});
}

}  // namespace fova::cli
