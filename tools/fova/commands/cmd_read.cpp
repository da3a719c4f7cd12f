// fova read: one frame of a .fova stream file or raw image file, printed or
// drawn as a PNG heatmap; --info shows the header and the frame count.
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands/commands.h"
#include "failure.h"
#include "frame_stats.h"
#include "image_files.h"
#include "option_ranges.h"
#include "paths.h"
#include "render/heatmap.h"
#include "render/heatmap_png.h"
#include "terminal.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

struct ReadOptions {
  std::string file;
  int32_t frame = 1;
  bool info = false;
  std::string png;
  bool heatmap = false;
};

void print_info(const fs::path &path) {
  const ImageFileInfo info = inspect_image_file(path);
  std::printf("%s: %d rows x %d columns, %d bits per pixel, %ju bytes, %ju frames of %ju bytes",
              shown(path).c_str(), info.rows, info.cols, info.bits, info.size, info.frames,
              info.frame_bytes());
  if (info.trailing != 0) std::printf(", %ju bytes after the last whole frame", info.trailing);
  std::printf("\n");
}

void print_frame(const ReadOptions &options, const fs::path &path) {
  // The program's own look says what is wrong with a file in words.
  const ImageFileInfo info = inspect_image_file(path);
  if (static_cast<uintmax_t>(options.frame) > info.frames) {
    throw Failure("cannot read frame " + std::to_string(options.frame) + " of " + shown(path) +
                  (info.frames == 0 ? ": it holds no whole frame"
                                    : ": it holds frames 1 to " + std::to_string(info.frames)));
  }
  // As many as the reader may give, should the file change meanwhile.
  std::vector<uint16_t> pixels(static_cast<size_t>(sensor_side) * sensor_side);
  std::array<uint16_t, 2> dims{};
  check(FOVA_ReadFOVAFileFormatImage(path.c_str(), options.frame, pixels.data(), dims.data()),
        "FOVA_ReadFOVAFileFormatImage");
  const int rows = dims[0];
  const int cols = dims[1];
  pixels.resize(static_cast<size_t>(rows) * cols);
  const std::vector<double> values(pixels.begin(), pixels.end());
  const Stats s = stats_of(std::span<const uint16_t>(pixels));

  std::printf("%s frame %d: %d x %d pixels, mean %.3f, min %.0f, max %.0f\n", shown(path).c_str(),
              options.frame, rows, cols, s.mean, s.min, s.max);
  const Range range = range_of(values);
  if (!options.png.empty()) {
    const fs::path png = resolve(options.png);
    write_heatmap_png(png, values, rows, cols, range);
    std::printf("Heatmap written to %s\n", shown(png).c_str());
    return;
  }
  if (options.heatmap || is_terminal(1)) {
    std::printf("%s%s\n", halfblock_heatmap(values, rows, cols, range).c_str(),
                colour_bar(range, cols).c_str());
  }
  if (!options.heatmap) std::fputs(plain_grid(values, rows, cols).c_str(), stdout);
}

void run_read(const ReadOptions &options) {
  const fs::path path = resolve(options.file);
  if (options.info) {
    print_info(path);
    return;
  }
  print_frame(options, path);
}

}  // namespace

void add_read(CLI::App &program, Commands &commands) {
  auto options = std::make_shared<ReadOptions>();
  CLI::App *command = program.add_subcommand("read", "Show a frame of a .fova or raw image file");
  command->add_option("file", options->file, "The .fova or raw file")
      ->required()
      ->check(CLI::ExistingFile);
  command->add_option("-f,--frame", options->frame, "Frame to show, counted from 1")
      ->check(at_least(1))
      ->capture_default_str();
  command->add_flag("-i,--info", options->info, "Show the header and the frame count");
  command->add_option("--png", options->png, "Write the frame as a PNG heatmap instead");
  command->add_flag("--heatmap", options->heatmap,
                    "Draw the frame as a coloured heatmap instead of numbers");
  commands.push_back({command, [options] { run_read(*options); }});
}

}  // namespace fova::cli
