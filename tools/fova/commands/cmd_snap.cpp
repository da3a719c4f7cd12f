// fova snap: a snap of frames into a raw or TIFF file, with a summary and,
// on request, the mean and standard-deviation images. The outputs and the
// free space for them are checked before the camera opens.
#include <memory>

#include <CLI/CLI.hpp>

#include "acquisition.h"
#include "commands/commands.h"
#include "output_checks.h"
#include "paths.h"
#include "run_settings.h"
#include "snap_output.h"

namespace fova::cli {
namespace {

// Takes a snap in an order that puts whatever can be refused early first: names, existing files
// and free space are settled from the options alone, then the camera is opened, set up and read.
// Summary, file and statistics all draw on the snap held by the one session, so it must stay open
// until the last of them is written.
struct SnapOptions {
  ModuleOptions module;
  AcquisitionOptions acquisition;
  std::string output = "snap.tif";
  std::string format = "auto";
  bool stats = false;
  bool overwrite = false;
};

void run_snap(const SnapOptions &options) {
  const std::filesystem::path output = resolve(options.output);
  const SnapFormat format = snap_format(options.format, output);
  // The output without its extension, from which the statistics files are named: snap.tif gives
  // snap.
  std::filesystem::path stem = output;
  stem.replace_extension();
  check_output_file(output, options.overwrite);
  // Checked now although written last, so that a name already taken does not come to light after
  // the snap.
  if (options.stats) {
    const SnapStatisticsFiles files = snap_statistics_files(stem);
    check_output_files({files.mean_csv, files.std_csv, files.heatmap}, options.overwrite);
  }
  // The format is passed along with the frame count and frame size, so it has to be settled before
  // this.
  check_free_space(output, snap_file_bytes(options.acquisition.frames,
                                           options.acquisition.frame_bytes(), format));
  CameraSession session(options.module, options.acquisition.sub_array(),
                        options.acquisition.mode());
  apply_acquisition(session, options.acquisition);
  take_snap(session.camera());
  // Printed before saving, so the summary is seen even if the file cannot be written.
  print_snap_summary(session.camera());
  save_snap(session.camera(), output, format);
  if (options.stats) {
    // Read from the session after the settings were applied, to go with the statistics.
    const RunSettings settings = camera_settings(session, options.module, options.acquisition);
    write_snap_statistics(session.camera(), stem, &settings);
  }
}

}  // namespace

void add_snap(CLI::App &program, Commands &commands) {
  auto options = std::make_shared<SnapOptions>();
  CLI::App *command = program.add_subcommand("snap", "Take a snap of frames and save it");
  command->add_option("-o,--output", options->output, "File to write")->capture_default_str();
  command
      ->add_option("--format", options->format,
                   "auto: uncompressed TIFF for .tif/.tiff names, raw otherwise; raw; tiff "
                   "(uncompressed); tiff-lzw (LZW on request: smaller, but not every reader "
                   "decodes it)")
      ->check(CLI::IsMember({"auto", "raw", "tiff", "tiff-lzw"}))
      ->capture_default_str();
  command->add_flag("--stats", options->stats,
                    "Also write the mean and standard-deviation images (CSV) and a PNG heatmap "
                    "of the mean, named after the output");
  command->add_flag("--overwrite", options->overwrite,
                    "Replace files already there (each once the new one is complete)");
  // The label is given here because a snap has a fixed number of frames.
  add_acquisition_options(*command, options->acquisition, "Frames in the snap");
  add_module_options(*command, options->module, ModuleUse::camera);
  commands.push_back({command, [options] { run_snap(*options); }});
}

}  // namespace fova::cli
