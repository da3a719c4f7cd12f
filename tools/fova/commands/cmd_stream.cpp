// fova stream: continuous acquisition into a ".fova" file set for a time or
// a number of frames, with a progress line. A duration keeps exactly the
// frames of that time. Ctrl-C or SIGTERM stops it cleanly: the camera memory
// is drained once more, the last file trimmed to whole frames, and the
// program exits with the signal's status (130, 143). With --correlate the
// frames are correlated as they are drained. The outputs are checked before
// the camera opens; an earlier set of the same name is refused, or removed
// with --overwrite.
#include <array>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>
#include <optional>
#include <vector>

#include "acquisition.h"
#include "commands/commands.h"
#include "correlation_report.h"
#include "failure.h"
#include "interrupt.h"
#include "live_correlation.h"
#include "option_ranges.h"
#include "output_checks.h"
#include "paths.h"
#include "stream_correlator.h"
#include "stream_recorder.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

struct StreamOptions {
  ModuleOptions module;
  AcquisitionOptions acquisition;
  StreamPlan plan;
  std::string output = "stream";
  bool correlate = false;
  int32_t channels = 10;
  std::string corr_output;
  std::string plot;
  bool overwrite = false;
};

// The simulated camera's faults a stream can be given, to see what a lost
// or stalled camera leaves: each strikes once, after the first drain that
// ends past its time into the recording.
class SimulatedFaults {
 public:
  // The module options are set only for the simulated camera.
  SimulatedFaults(const CameraSession &session, const ModuleOptions &options)
      : controls_(session.module().library.sim()),
        unplug_after_s_(options.unplug_after_s),
        stall_after_s_(options.stall_after_s) {}

  void drained(double seconds) {
    if (unplug_after_s_ && seconds >= *unplug_after_s_) {
      controls_->set_device_count(0);
      unplug_after_s_.reset();
    }
    // A clock that moves only when told stands still: the camera records
    // no more frames while every transfer still answers.
    if (stall_after_s_ && seconds >= *stall_after_s_) {
      controls_->clock_set_manual(1);
      stall_after_s_.reset();
    }
  }

 private:
  const std::optional<SimControls> &controls_;
  std::optional<double> unplug_after_s_;
  std::optional<double> stall_after_s_;
};

ReportFiles correlation_files(const StreamOptions &options, const fs::path &base) {
  return report_files(
      options.corr_output.empty() ? fs::path(base).concat(".corr") : resolve(options.corr_output),
      options.plot);
}

void save_correlation(LiveCorrelation &live, const ReportFiles &files, const StreamResult &result,
                      const SubArray &area, const RunSettings &settings) {
  if (live.frames() != result.frames) {
    throw Failure("the correlator took " + std::to_string(live.frames()) +
                  " frames but the files hold " + std::to_string(result.frames));
  }
  const CorrIm &image = live.image();
  save_correlation_image(image, files.image);
  report_correlation(image, {result.frames, area.cols(), &settings, "stream --correlate", ""},
                     chosen_pixels({}, area.rows(), area.cols()), files);
}

// "YYYY-MM-DDTHH-MM-SS" in local time: sorts as it reads, and takes no
// colon, which some file systems refuse.
std::string time_name() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H-%M-%S", &local);
  return text.data();
}

// The base name of the set: a folder (one that exists, or a path ending in
// "/", which is created) takes a set named for the time, made unique with
// -2, -3, ... when a set of that name is there.
fs::path stream_base(const std::string &output) {
  fs::path base = resolve(output);
  const bool folder = (!output.empty() && output.back() == '/') || fs::is_directory(base);
  if (!folder) {
    if (base.extension() == ".fova") base.replace_extension();
    return base;
  }
  make_folder(base);
  const std::string name = time_name();
  fs::path candidate = base / name;
  for (int k = 2; !stream_set_on_disk(candidate).empty(); ++k) {
    candidate = base / (name + "-" + std::to_string(k));
  }
  return candidate;
}

// Seconds on the simulated camera's clock, which moves only when told.
StreamClock simulated_clock(const SimControls &sim) {
  return {[now = sim.clock_now_ns] { return static_cast<double>(now()) * 1e-9; },
          [sleep = sim.clock_sleep_us](double seconds) {
            sleep(static_cast<uint32_t>(std::lround(seconds * 1e6)));
          }};
}

void run_stream(const StreamOptions &options) {
  if (options.module.virtual_clock && options.module.stall_after_s) {
    usage_error(
        "--stall-after stops the simulated camera's real-time clock; it needs the "
        "real-time clock, not --virtual-clock");
  }
  const fs::path base = stream_base(options.output);
  const std::vector<fs::path> earlier = check_stream_output(base, options.overwrite);
  std::optional<ReportFiles> report;
  if (options.correlate) {
    report = correlation_files(options, base);
    check_output_files({report->image, report->plot, report->table}, options.overwrite);
  }
  const double period_s = options.acquisition.frame_period_s();
  const double planned_s = static_cast<double>(planned_frames(options.plan, period_s)) * period_s;
  warn_stream_space(base, static_cast<double>(options.acquisition.frame_bytes()) / period_s,
                    planned_s);

  const InterruptGuard interrupt;
  const SubArray area = options.acquisition.sub_array();
  CameraSession session(options.module, area, options.acquisition.mode());
  SimulatedFaults faults(session, options.module);
  StreamPlan plan = options.plan;
  if (options.module.virtual_clock) plan.clock = simulated_clock(*session.module().library.sim());
  apply_acquisition(session, options.acquisition);
  const RunSettings settings = camera_settings(session, options.module, options.acquisition);
  remove_earlier_set(earlier);
  std::optional<LiveCorrelation> live;
  if (options.correlate) {
    live.emplace(base, options.channels, area.rows() * area.cols(),
                 frame_period_s(*session.camera()),
                 planned_frames(plan, frame_period_s(*session.camera())));
  }
  const DrainObserver observer = [&live, &faults](bool last, double seconds) {
    if (live) live->drained(last);
    faults.drained(seconds);
  };
  const StreamResult result = record_stream(session.camera(), base, plan, observer);
  session.close();
  print_stream_result(result);
  if (!result.failure.empty()) {
    throw Failure(stream_failure(result) + (live ? "; no correlation image was saved" : ""));
  }
  if (live) save_correlation(*live, *report, result, area, settings);
  if (result.interrupted) {
    throw Failure("stopped by " + signal_name(result.signal) + "; the " +
                      count(result.frames, "frame") + " recorded until then are kept",
                  stopped_status(result.signal));
  }
}

}  // namespace

void add_stream(CLI::App &program, Commands &commands) {
  auto options = std::make_shared<StreamOptions>();
  CLI::App *command = program.add_subcommand(
      "stream", "Continuous acquisition into a .fova file set, for a time or a frame count");
  command
      ->add_option("-o,--output", options->output,
                   "Base name of the files: BASE.fova, BASE2.fova, ...; a folder (or a path "
                   "ending in /) takes a set named for the time, e.g. "
                   "FOLDER/2026-12-25T21-03-04.fova")
      ->capture_default_str();
  auto *duration =
      command
          ->add_option("-t,--duration", options->plan.duration_s,
                       "Seconds to record: exactly the frames of that time are kept (the seconds "
                       "over the frame period); the recording ends with the first drain of the "
                       "camera memory after them, which begins within one drain interval, --poll "
                       "+ 0.2 s")
          ->check(above(0))
          ->capture_default_str();
  command
      ->add_option("-n,--frames", options->plan.frames,
                   "Frames to record instead of a duration (exactly these are kept)")
      ->check(at_least(1))
      ->excludes(duration);
  command
      ->add_option("--poll", options->plan.poll_s,
                   "Seconds of pause before each drain of the camera memory (each drain adds "
                   "about 0.2 s of the camera's own waits)")
      ->check(between(0.01, 5))
      ->capture_default_str();
  const char *group = "Correlation";
  auto *correlate =
      command
          ->add_flag("--correlate", options->correlate,
                     "Correlate the frames while they are recorded: the mean curve and its "
                     "correlation time are shown every second; at the end the correlation image "
                     "is saved with a plot (SVG) and the curves (CSV) named after it")
          ->group(group);
  command->add_option("--channels", options->channels, "Multi-tau channels (8 lags each, + 8)")
      ->check(between(1, 24))
      ->capture_default_str()
      ->needs(correlate)
      ->group(group);
  command
      ->add_option("--corr-output", options->corr_output,
                   "Correlation image file (default: BASE.corr)")
      ->needs(correlate)
      ->group(group);
  command
      ->add_option("--plot", options->plot,
                   "SVG plot of the curves (default: named after the correlation image)")
      ->needs(correlate)
      ->group(group);
  command->add_flag("--overwrite", options->overwrite,
                    "Remove an earlier set of the same name (BASE.fova, BASE2.fova, ...) before "
                    "recording, and replace the correlation files");
  add_acquisition_options(*command, options->acquisition, "");
  add_module_options(*command, options->module, ModuleUse::camera);
  command
      ->add_option("--unplug-after", options->module.unplug_after_s,
                   "Simulated camera only: unplug it this many seconds into the recording, to "
                   "see what a lost camera leaves")
      ->check(at_least(0))
      ->group("Camera module");
  command
      ->add_option("--stall-after", options->module.stall_after_s,
                   "Simulated camera only: it stops delivering frames this many seconds into "
                   "the recording (its clock stops)")
      ->check(at_least(0))
      ->group("Camera module");
  command->footer(
      "Ctrl-C (SIGINT) or SIGTERM stops the recording cleanly and keeps its files, trimmed to "
      "whole frames; the exit status is then 130 (SIGINT) or 143 (SIGTERM).");
  commands.push_back({command, [options] { run_stream(*options); }});
}

}  // namespace fova::cli
