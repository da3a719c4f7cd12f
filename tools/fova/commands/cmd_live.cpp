// fova live: the live image in the terminal as a coloured heatmap with its
// colour scale, frame rate and counts, redrawn in place until q or Ctrl-C.
// Without a terminal it prints plain frames. Live mode is switched off on
// every way out (the camera session does it when a call fails).
#include <array>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include <CLI/CLI.hpp>

#include "acquisition.h"
#include "commands/commands.h"
#include "failure.h"
#include "frame_stats.h"
#include "interrupt.h"
#include "render/heatmap.h"
#include "terminal.h"

namespace fova::cli {
namespace {

using Clock = std::chrono::steady_clock;

struct LiveOptions {
  ModuleOptions module;
  AcquisitionOptions acquisition;
  uint32_t images = 0;  // 0: until stopped
  double duration_s = 0;
  double rate_hz = 10;
  std::optional<double> scale_max;
  bool plain = false;
};

// The rate of the images shown over the last ones (up to a second's worth).
class RateMeter {
 public:
  double tick() {
    const Clock::time_point now = Clock::now();
    times_.push_back(now);
    while (times_.size() > 2 && now - times_.front() > std::chrono::seconds(1)) times_.pop_front();
    if (times_.size() < 2) return 0.0;
    const double span = std::chrono::duration<double>(now - times_.front()).count();
    return span > 0 ? static_cast<double>(times_.size() - 1) / span : 0.0;
  }

 private:
  std::deque<Clock::time_point> times_;
};

std::string stats_line(uint32_t shown, double rate, const Stats &s, double period_s) {
  std::array<char, 200> line{};
  std::snprintf(line.data(), line.size(),
                "image %u  %.1f images/s  counts mean %.2f min %.0f max %.0f  (%.4g counts/s per "
                "pixel)",
                shown, rate, s.mean, s.min, s.max, period_s > 0 ? s.mean / period_s : 0.0);
  return line.data();
}

void run_live(const LiveOptions &options) {
  const InterruptGuard interrupt;
  CameraSession session(options.module, options.acquisition.sub_array(),
                        options.acquisition.mode());
  apply_acquisition(session, options.acquisition);
  FOVA_Camera *camera = session.camera();

  const bool terminal = !options.plain && is_terminal(1);
  KeyReader keys;
  std::optional<HiddenCursor> cursor;
  if (terminal) cursor.emplace();

  check(FOVA_Set_Live_Mode_ON(camera), "FOVA_Set_Live_Mode_ON");
  const FOVA_Settings &settings = *camera->link->settings;
  const int rows = settings.row_last - settings.row_first + 1;
  const int cols = settings.col_last - settings.col_first + 1;
  const double period = frame_period_s(*camera);
  std::vector<uint16_t> image(static_cast<size_t>(settings.n_pixels));
  std::vector<double> values(image.size());
  const auto pause_ms = static_cast<int>(1000.0 / options.rate_hz);
  const Clock::time_point start = Clock::now();
  RateMeter meter;
  uint32_t shown = 0;
  int drawn_lines = 0;

  while (!InterruptGuard::interrupted()) {
    check(FOVA_Get_Live_Img(camera, image.data()), "FOVA_Get_Live_Img");
    ++shown;
    const double rate = meter.tick();
    const Stats s = stats_of(std::span<const uint16_t>(image));
    std::copy(image.begin(), image.end(), values.begin());
    if (terminal) {
      const Range range{options.scale_max ? 0.0 : s.min,
                        options.scale_max.value_or(s.max > s.min ? s.max : s.min + 1)};
      if (drawn_lines > 0) std::printf("\x1b[%dA", drawn_lines);
      std::fputs(halfblock_heatmap(values, rows, cols, range).c_str(), stdout);
      std::printf("%s\x1b[K\n%s\x1b[K\n", colour_bar(range, cols).c_str(),
                  (stats_line(shown, rate, s, period) + "   q: quit").c_str());
      drawn_lines = (rows + 1) / 2 + 2;
    } else {
      std::printf("%s\n%s\n", stats_line(shown, rate, s, period).c_str(),
                  plain_grid(values, rows, cols).c_str());
    }
    std::fflush(stdout);

    if (options.images != 0 && shown >= options.images) break;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (options.duration_s > 0 && elapsed >= options.duration_s) break;
    if (const std::optional<char> key = keys.wait_key(pause_ms); key == 'q' || key == 'Q') break;
  }

  check(FOVA_Set_Live_Mode_OFF(camera), "FOVA_Set_Live_Mode_OFF");
  cursor.reset();
  std::printf("Live view ended after %u images%s; live mode is %s.\n", shown,
              InterruptGuard::interrupted() ? " (interrupted)" : "",
              camera->live_mode == 0 ? "off" : "still on");
}

}  // namespace

void add_live(CLI::App &program, Commands &commands) {
  auto options = std::make_shared<LiveOptions>();
  CLI::App *command = program.add_subcommand("live", "Live view in the terminal until q or Ctrl-C");
  command->add_option("-n,--images", options->images, "Stop after this many images");
  command->add_option("-t,--duration", options->duration_s, "Stop after this many seconds")
      ->check(CLI::PositiveNumber);
  command->add_option("--rate", options->rate_hz, "Images per second to show")
      ->check(CLI::Range(0.5, 50.0))
      ->capture_default_str();
  command
      ->add_option("--max", options->scale_max,
                   "Fixed colour scale from 0 to this count (default: each image's range)")
      ->check(CLI::PositiveNumber);
  command->add_flag("--plain", options->plain, "Print plain frames even on a terminal");
  add_acquisition_options(*command, options->acquisition, "");
  add_module_options(*command, options->module, ModuleUse::camera_real_time);
  commands.push_back({command, [options] { run_live(*options); }});
}

}  // namespace fova::cli
