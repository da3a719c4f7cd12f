// fova stream: continuous acquisition into a ".fova" file set for a time or
// a number of frames, with a progress line. Ctrl-C stops it cleanly: the
// camera memory is drained once more and the last file trimmed to whole
// frames.
#include <memory>

#include <CLI/CLI.hpp>

#include "acquisition.h"
#include "commands.h"
#include "failure.h"
#include "interrupt.h"
#include "paths.h"
#include "stream_recorder.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

// Runs one recording from command line to exit status: the parsed options open and set up a
// camera, record_stream fills the files according to the plan, and its result is printed. The
// camera is closed before the report, and a full camera memory becomes a failure only after the
// figures have been shown.
struct StreamOptions {
  ModuleOptions module;
  AcquisitionOptions acquisition;
  StreamPlan plan;
  std::string output = "stream";
};

void run_stream(const StreamOptions &options) {
  fs::path base = resolve(options.output);
  // "run" and "run.fova" name the same set; any other extension stays part of the base name.
  if (base.extension() == ".fova") base.replace_extension();
  // Declared ahead of the session so that it is destroyed after it and covers the opening and
  // closing of the camera too.
  const InterruptGuard interrupt;
  CameraSession session(options.module, options.acquisition.sub_array(),
                        options.acquisition.mode());
  apply_acquisition(session, options.acquisition);
  const StreamResult result = record_stream(session.camera(), base, options.plan);
  session.close();
  print_stream_result(result);
  // The files are kept: this only makes the command fail once the result is printed.
  if (result.memory_full) throw Failure("the stream lost frames: the camera memory was full");
}

}  // namespace

void add_stream(CLI::App &program, Commands &commands) {
  auto options = std::make_shared<StreamOptions>();
  CLI::App *command = program.add_subcommand(
      "stream", "Continuous acquisition into a .fova file set, for a time or a frame count");
  command
      ->add_option("-o,--output", options->output,
                   "Base name of the files: BASE.fova, BASE2.fova, ...")
      ->capture_default_str();
  auto *duration =
      command->add_option("-t,--duration", options->plan.duration_s, "Seconds to record")
          ->check(CLI::PositiveNumber)
          ->capture_default_str();
  // The parser rejects a command line that gives both this and --duration, so the two limits
  // cannot compete.
  command
      ->add_option("-n,--frames", options->plan.frames,
                   "Frames to record instead of a duration (exactly these are kept)")
      ->check(CLI::PositiveNumber)
      ->excludes(duration);
  command->add_option("--poll", options->plan.poll_s, "Seconds between drains of the camera memory")
      ->check(CLI::Range(0.01, 5.0))
      ->capture_default_str();
  add_acquisition_options(*command, options->acquisition, "");
  add_module_options(*command, options->module, ModuleUse::camera_real_time);
  commands.push_back({command, [options] { run_stream(*options); }});
}

}  // namespace fova::cli
