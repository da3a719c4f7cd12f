// fova snap: a snap of frames into a raw or TIFF file, with a summary and,
// on request, the mean and standard-deviation images.
#include <memory>

#include <CLI/CLI.hpp>

#include "acquisition.h"
#include "commands/commands.h"
#include "paths.h"
#include "snap_output.h"

namespace fova::cli {
namespace {

struct SnapOptions {
  ModuleOptions module;
  AcquisitionOptions acquisition;
  std::string output = "snap.tif";
  std::string format = "auto";
  bool stats = false;
};

void run_snap(const SnapOptions &options) {
  const std::filesystem::path output = resolve(options.output);
  const SnapFormat format = snap_format(options.format, output);
  CameraSession session(options.module, options.acquisition.sub_array(),
                        options.acquisition.mode());
  apply_acquisition(session, options.acquisition);
  take_snap(session.camera());
  print_snap_summary(session.camera());
  save_snap(session.camera(), output, format);
  if (options.stats) {
    std::filesystem::path stem = output;
    stem.replace_extension();
    write_snap_statistics(session.camera(), stem);
  }
}

}  // namespace

void add_snap(CLI::App &program, Commands &commands) {
  auto options = std::make_shared<SnapOptions>();
  CLI::App *command = program.add_subcommand("snap", "Take a snap of frames and save it");
  command->add_option("-o,--output", options->output, "File to write")->capture_default_str();
  command
      ->add_option("--format", options->format,
                   "raw, tiff (uncompressed), tiff-lzw, or auto: TIFF for .tif/.tiff names")
      ->check(CLI::IsMember({"auto", "raw", "tiff", "tiff-lzw"}))
      ->capture_default_str();
  command->add_flag("--stats", options->stats,
                    "Also write the mean and standard-deviation images (CSV) and a PNG heatmap "
                    "of the mean, named after the output");
  add_acquisition_options(*command, options->acquisition, "Frames in the snap");
  add_module_options(*command, options->module, ModuleUse::camera);
  commands.push_back({command, [options] { run_snap(*options); }});
}

}  // namespace fova::cli
