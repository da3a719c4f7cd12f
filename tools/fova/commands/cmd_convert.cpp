// fova convert: a stream set (or a raw image file), or a range of its
// frames, to one OME-TIFF file that carries what the set's manifest
// recorded: the frame period as the time increment, the acquisition time,
// the camera and the settings as a map annotation. Frames are copied one at
// a time; the file appears only once it is complete.
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands/commands.h"
#include "failure.h"
#include "fova_set_reader.h"
#include "interrupt.h"
#include "ome_tiff_writer.h"
#include "output_checks.h"
#include "paths.h"
#include "progress.h"
#include "src/files/ome_xml.h"
#include "stream_manifest.h"
#include "tiff_file.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;  // the settings keep the order the SDK gave them

namespace fova::cli {
namespace {

using Clock = std::chrono::steady_clock;

struct ConvertOptions {
  std::string input;
  std::string output;
  std::optional<int64_t> first;  // checked against the set, not by the parser
  std::optional<int64_t> last;
  std::optional<double> frame_time_s;
  bool overwrite = false;
};

using Settings = std::vector<std::pair<std::string, std::string>>;

// Nested settings as "gate.width_ns" = "5.5"; texts without their quotes.
void flatten(const json &object, const std::string &prefix, Settings &into) {
  for (const auto &[key, value] : object.items()) {
    if (value.is_object()) {
      flatten(value, prefix + key + ".", into);
    } else {
      into.emplace_back(prefix + key, value.is_string() ? value.get<std::string>() : value.dump());
    }
  }
}

// What the OME-XML's map annotation keeps: where the frames came from, and
// what the manifest says of the recording.
Settings annotation(const fs::path &input, const FileSet &set, uintmax_t first, uintmax_t last) {
  Settings settings{{"source", input.filename().string()},
                    {"source_frames", std::to_string(set.frames)},
                    {"first_frame", std::to_string(first)},
                    {"last_frame", std::to_string(last)}};
  if (!set.manifest) return settings;
  const StreamManifest &m = *set.manifest;
  settings.insert(settings.end(), {{"camera.serial", m.serial},
                                   {"camera.firmware", m.firmware},
                                   {"camera.simulated", m.simulated ? "true" : "false"},
                                   {"sdk_version", m.sdk_version},
                                   {"started_utc", m.started_utc},
                                   {"stopped_utc", m.stopped_utc},
                                   {"complete", m.complete ? "true" : "false"},
                                   {"losses", std::to_string(m.losses.size())}});
  for (size_t i = 0; i < m.losses.size(); ++i) {
    settings.emplace_back("loss." + std::to_string(i + 1), loss_text(m.losses[i]));
  }
  if (m.applied.is_object()) flatten(m.applied, "", settings);
  return settings;
}

// The range of frames, counted from 1, that is converted: the whole set
// unless --first or --last narrow it. A range outside the set is the
// user's mistake (exit 2), told with the range there is.
std::pair<uintmax_t, uintmax_t> frame_range(const ConvertOptions &options, const fs::path &input,
                                            uintmax_t frames) {
  if (frames == 0)
    throw Failure(shown(input) + " holds no whole frame: there is nothing to convert");
  const int64_t first = options.first.value_or(1);
  const auto last = options.last ? *options.last : static_cast<int64_t>(frames);
  const std::string held = shown(input) + " holds frames 1 to " + std::to_string(frames);
  if (first < 1 || static_cast<uintmax_t>(first) > frames) {
    usage_error("--first " + std::to_string(first) + " is outside the set: " + held);
  }
  if (last < 1 || static_cast<uintmax_t>(last) > frames) {
    usage_error("--last " + std::to_string(last) + " is outside the set: " + held);
  }
  if (last < first) {
    usage_error("--last " + std::to_string(last) + " comes before --first " +
                std::to_string(first) + ": the range holds no frame");
  }
  return {static_cast<uintmax_t>(first), static_cast<uintmax_t>(last)};
}

// Written over a file of the set it reads, the conversion would destroy
// the recording once it is renamed into place.
void refuse_own_file(const fs::path &output, const FileSet &set) {
  std::vector<fs::path> inputs = set.files;
  if (set.manifest) inputs.push_back(set.manifest->path);
  for (const fs::path &file : inputs) {
    std::error_code error;
    if (output == file || fs::equivalent(output, file, error)) {
      usage_error(shown(output) + " is a file of the set being converted; give another name");
    }
  }
}

// What the OME-XML says of the frames: their size, count and period, the
// recording's name and start, and the annotation.
ome::Image describe_image(const fs::path &input, const FileSet &set, const PageFormat &pages,
                          const std::optional<double> &period, uintmax_t first, uintmax_t last) {
  ome::Image image;
  image.size_x = static_cast<uint32_t>(pages.cols);
  image.size_y = static_cast<uint32_t>(pages.rows);
  image.frames = pages.pages;
  image.bits = static_cast<uint32_t>(pages.bits);
  image.frame_period_s = period.value_or(0);
  image.name = (set.manifest ? set.manifest->base.filename() : input.stem()).string();
  if (set.manifest) image.acquired_utc = set.manifest->started_utc;
  image.creator = "fova " FOVA_VERSION;
  image.settings = annotation(input, set, first, last);
  return image;
}

// Feeds frames first to last (from 1) of the set to the writer, one at a
// time, with a progress bar; Ctrl-C stops it before the file is in place.
void copy_frames(const FileSet &set, uintmax_t first, uintmax_t last, OmeTiffWriter &writer,
                 const fs::path &output) {
  const InterruptGuard interrupt;
  const uintmax_t total = last - first + 1;
  FileSetReader reader(set.files);
  const uintmax_t frame_bytes = set.format.frame_bytes();
  reader.skip((first - 1) * frame_bytes);
  // Pieces of the reader's buffer fall anywhere in a frame: a frame is put
  // together before it is written.
  std::vector<uint8_t> frame(static_cast<size_t>(frame_bytes));
  size_t filled = 0;
  const Clock::time_point start = Clock::now();
  Clock::time_point shown_at{};
  StatusLine status;
  const auto progress = [&](bool last_update) {
    const Clock::time_point now = Clock::now();
    // The full bar comes once, last.
    if (!last_update &&
        (now - shown_at < std::chrono::milliseconds(100) || writer.pages() == total)) {
      return;
    }
    shown_at = now;
    status.update(
        progress_bar("Converting frames", static_cast<long>(writer.pages()),
                     static_cast<long>(total), std::chrono::duration<double>(now - start).count()),
        last_update);
  };
  reader.read(
      [&](std::span<const uint8_t> chunk) {
        while (!chunk.empty()) {
          const size_t now = std::min(chunk.size(), frame.size() - filled);
          std::copy_n(chunk.begin(), now, frame.begin() + static_cast<std::ptrdiff_t>(filled));
          filled += now;
          chunk = chunk.subspan(now);
          if (filled == frame.size()) {
            writer.add(frame);
            filled = 0;
          }
        }
        if (InterruptGuard::interrupted()) {
          throw Failure("interrupted: " + shown(output) + " was not written");
        }
        progress(false);
      },
      last * frame_bytes);
  progress(true);
  status.finish();
  if (writer.pages() != total) {
    throw Failure("the set changed while it was read: " + std::to_string(writer.pages()) +
                  " frames read of the " + std::to_string(total) + " asked for; " + shown(output) +
                  " was not written");
  }
}

void run_convert(const ConvertOptions &options) {
  const fs::path input = resolve(options.input);
  const fs::path output = resolve(options.output);
  if (is_tiff_file(input)) {
    usage_error(shown(input) + " is a TIFF file already; convert takes a .fova set or raw file");
  }
  const FileSet set = inspect_file_set(input);
  warn_about(set);
  const auto [first, last] = frame_range(options, input, set.frames);
  refuse_own_file(output, set);
  check_output_file(output, options.overwrite);
  if (set.trailing != 0) {
    std::fprintf(stderr,
                 "fova: WARNING: %s ends with %ju bytes of a partial frame (a stream stopped "
                 "inside a frame); they are left out\n",
                 shown(set.files.back()).c_str(), set.trailing);
  }

  const ImageFileInfo &format = set.format;
  const PageFormat pages{format.rows, format.cols, format.bits, last - first + 1};
  const std::optional<double> period = frame_period(options.frame_time_s, set.manifest);
  if (!period) {
    std::fprintf(stderr,
                 "fova: WARNING: %s records no frame period (it has no manifest, or the "
                 "manifest none) and none was given (--frame-time): the file has no time "
                 "increment\n",
                 shown(input).c_str());
  }
  const std::string description = ome::xml(describe_image(input, set, pages, period, first, last));
  check_free_space(output, ome_tiff_bytes(pages, description.size()));

  OmeTiffWriter writer(output, pages, description);
  copy_frames(set, first, last, writer, output);
  writer.finish();
  std::printf(
      "Wrote %s: OME-TIFF of frames %ju to %ju of %s (%ju frame%s of %d x %d pixels, "
      "%d-bit)%s\n",
      shown(output).c_str(), first, last, shown(input).c_str(), pages.pages,
      pages.pages == 1 ? "" : "s", format.rows, format.cols, format.bits,
      period ? "" : ", no time increment");
}

}  // namespace

void add_convert(CLI::App &program, Commands &commands) {
  auto options = std::make_shared<ConvertOptions>();
  CLI::App *command = program.add_subcommand(
      "convert",
      "Write a .fova stream set (or a range of its frames) as one OME-TIFF file with the "
      "recording's frame period and settings");
  command
      ->add_option("input", options->input,
                   "A .fova file (the first of its set, or its .fova.json manifest) or a raw "
                   "image file")
      ->required()
      ->check(CLI::ExistingFile);
  command->add_option("output", options->output, "The OME-TIFF file to write (e.g. run.ome.tif)")
      ->required();
  command->add_option("--first", options->first, "First frame to convert, counted from 1");
  command->add_option("--last", options->last,
                      "Last frame to convert, counted from 1 (default: the set's last)");
  command->add_option("--frame-time", options->frame_time_s,
                      "Seconds from one frame to the next (default: the frame period in the set's "
                      "manifest; without either the file has no time increment)");
  command->add_flag("--overwrite", options->overwrite,
                    "Replace a file already there (once the new one is complete)");
  commands.push_back({command, [options] { run_convert(*options); }});
}

}  // namespace fova::cli
