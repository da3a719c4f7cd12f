// fova live: the live image in the terminal as a coloured heatmap with its
// colour scale, frame rate and counts, redrawn in place until q, Ctrl-C or
// SIGTERM (then with the signal's exit status), binned to fit the terminal.
// Without a terminal it prints plain frames. Live mode is switched off on
// every way out (the camera session does it when a call fails).
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "acquisition.h"
#include "commands/commands.h"
#include "failure.h"
#include "frame_stats.h"
#include "interrupt.h"
#include "live_layout.h"
#include "option_ranges.h"
#include "render/heatmap.h"
#include "terminal.h"

namespace fova::cli {
namespace {

using Clock = std::chrono::steady_clock;

// add_live ties the command line to one shared LiveOptions, which run_live reads once the command
// runs. Each pass of its loop fetches one image, ticks the rate meter, computes the statistics and
// either draws over the previous view or prints a plain grid; the wait for a key then sets the
// pace. The number of lines drawn and the terminal size are carried from pass to pass, because the
// cursor must go back over exactly what draw_view printed. Every normal way out of the loop leads
// through switching live mode off, before a signal is turned into a failure.
struct LiveOptions {
  ModuleOptions module;
  AcquisitionOptions acquisition;
  uint32_t images = 0;  // 0: until stopped
  // 0 means no time limit; the option accepts only values above 0, so only the default gives it.
  double duration_s = 0;
  double rate_hz = 10;
  // When unset, the scale follows each image's own minimum and maximum.
  std::optional<double> scale_max;
  bool plain = false;
};

// The rate of the images shown over the last ones (up to a second's worth).
class RateMeter {
 public:
  // Divides the intervals, one fewer than the stamps, by the time they span: 11 stamps over 1 s
  // give 10 images/s. The first call has no interval and returns 0. At least two stamps are kept
  // however old, so images 2 s apart still read as 0.5.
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

// The fields stay separate so that draw_view can wrap them to the terminal, while plain output
// joins them on one line. A mean of 2 counts with a period of 0.001 s reads as 2000 counts/s per
// pixel; a period of 0 gives 0 instead of a division by zero.
std::vector<std::string> stats_fields(uint32_t shown, double rate, const Stats &s,
                                      double period_s) {
  std::array<char, 120> counts{};
  std::snprintf(counts.data(), counts.size(), "counts mean %.2f min %.0f max %.0f", s.mean, s.min,
                s.max);
  std::array<char, 64> per_second{};
  std::snprintf(per_second.data(), per_second.size(), "(%.4g counts/s per pixel)",
                period_s > 0 ? s.mean / period_s : 0.0);
  std::array<char, 48> pace{};
  std::snprintf(pace.data(), pace.size(), "%.1f images/s", rate);
  return {"image " + std::to_string(shown), pace.data(), counts.data(), per_second.data()};
}

std::string joined(const std::vector<std::string> &fields) {
  std::string line;
  for (const std::string &field : fields) line += (line.empty() ? "" : "  ") + field;
  return line;
}

// The colour bar's end labels, as the bar prints them.
int label_width(double value) {
  // Has to choose the same format as the bar, or the room left for it is wrong: 12 prints as "12",
  // 3.5 as "3.50".
  const bool whole = std::floor(value) == value;
  // With a null buffer of size 0, snprintf writes nothing and returns the length the text would
  // have.
  return std::snprintf(nullptr, 0, whole ? "%.0f" : "%.2f", value);
}

// One frame of the view, sized to the terminal at the time; gives the lines
// drawn.
int draw_view(std::span<const double> values, int rows, int cols, const Range &range,
              const std::vector<std::string> &fields, const TerminalSize &terminal) {
  // The text is wrapped before the image is fitted, because the lines it takes, plus one for the
  // colour bar, are lost to the image.
  std::vector<std::string> text = fields;
  text.emplace_back("q: quit");
  const std::vector<std::string> below = wrap_fields(text, terminal.columns);
  const BinnedImage image =
      fit_image(values, rows, cols, terminal, 1 + static_cast<int>(below.size()));
  std::fputs(halfblock_heatmap(image.values, image.rows, image.cols, range).c_str(), stdout);
  // With 80 columns and the labels "0" and "255", 80 - 1 - 3 - 2 leaves 74 for the bar. It is then
  // held to the image's width, and to at least 1 on a very narrow terminal.
  const int room = terminal.columns - label_width(range.lo) - label_width(range.hi) - 2;
  // The escape code after the text erases the rest of the line, where a longer line of the
  // previous view may still stand.
  std::printf("%s\x1b[K\n", colour_bar(range, std::clamp(room, 1, image.cols)).c_str());
  for (const std::string &line : below) std::printf("%s\x1b[K\n", line.c_str());
  // One text line shows two pixel rows, and an odd last row takes a line of its own: 25 rows need
  // 13. The sum must match what was printed, since the next pass moves the cursor up by it.
  return (image.rows + 1) / 2 + 1 + static_cast<int>(below.size());
}

void run_live(const LiveOptions &options) {
  // Declared before the session, so it is destroyed after it and still in place while the session
  // closes.
  const InterruptGuard interrupt;
  CameraSession session(options.module, options.acquisition.sub_array(),
                        options.acquisition.mode());
  apply_acquisition(session, options.acquisition);
  FOVA_Camera *camera = session.camera();

  const bool terminal = !options.plain && is_terminal(1);
  KeyReader keys;
  // Optional so that plain output never touches the cursor, and so that it can be ended before the
  // closing message.
  std::optional<HiddenCursor> cursor;
  if (terminal) cursor.emplace();

  check(FOVA_Set_Live_Mode_ON(camera), "FOVA_Set_Live_Mode_ON");
  const FOVA_Settings &settings = *camera->link->settings;
  // First and last are both inclusive: 0 to 31 makes 32 rows.
  const int rows = settings.row_last - settings.row_first + 1;
  const int cols = settings.col_last - settings.col_first + 1;
  const double period = frame_period_s(*camera);
  std::vector<uint16_t> image(static_cast<size_t>(settings.n_pixels));
  std::vector<double> values(image.size());
  // 10 images/s give a pause of 100 ms. Fetching and drawing come on top of it, which is why the
  // measured rate is shown.
  const auto pause_ms = static_cast<int>(1000.0 / options.rate_hz);
  const Clock::time_point start = Clock::now();
  RateMeter meter;
  uint32_t shown = 0;
  int drawn_lines = 0;
  std::optional<TerminalSize> drawn_for;

  while (!InterruptGuard::interrupted()) {
    check(FOVA_Get_Live_Img(camera, image.data()), "FOVA_Get_Live_Img");
    ++shown;
    const double rate = meter.tick();
    const Stats s = stats_of(std::span<const uint16_t>(image));
    std::copy(image.begin(), image.end(), values.begin());
    if (terminal) {
      // A flat image would give an empty range, so its top is raised by one: all pixels at 7 give
      // 7 to 8.
      const Range range{options.scale_max ? 0.0 : s.min,
                        options.scale_max.value_or(s.max > s.min ? s.max : s.min + 1)};
      const TerminalSize size = terminal_size(STDOUT_FILENO).value_or(TerminalSize{});
      if (drawn_for && (drawn_for->columns != size.columns || drawn_for->lines != size.lines)) {
        // A resized terminal has rewrapped what was drawn: start afresh.
        std::fputs("\x1b[2J\x1b[H", stdout);
      } else if (drawn_lines > 0) {
        // Back to the first line of the previous view. The first pass must skip this, as terminals
        // take a count of 0 as 1.
        std::printf("\x1b[%dA", drawn_lines);
      }
      drawn_for = size;
      drawn_lines =
          draw_view(values, rows, cols, range, stats_fields(shown, rate, s, period), size);
    } else {
      std::printf("%s\n%s\n", joined(stats_fields(shown, rate, s, period)).c_str(),
                  plain_grid(values, rows, cols).c_str());
    }
    std::fflush(stdout);

    // Tested after the image is shown and before the pause, so the last image ends the view at
    // once.
    if (options.images != 0 && shown >= options.images) break;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (options.duration_s > 0 && elapsed >= options.duration_s) break;
    // A wait that runs out gives an empty optional, which equals no character, so the loop goes
    // on.
    if (const std::optional<char> key = keys.wait_key(pause_ms); key == 'q' || key == 'Q') break;
  }

  check(FOVA_Set_Live_Mode_OFF(camera), "FOVA_Set_Live_Mode_OFF");
  // Ends the hidden cursor before the closing line is printed, not at the end of the function.
  cursor.reset();
  const int signal = InterruptGuard::signal();
  const std::string stopped = signal != 0 ? " (stopped by " + signal_name(signal) + ")" : "";
  std::printf("Live view ended after %s%s; live mode is %s.\n", count(shown, "image").c_str(),
              stopped.c_str(), camera->live_mode == 0 ? "off" : "still on");
  // Thrown last, so live mode is already off and the summary printed; q and the limits return
  // normally.
  if (signal != 0) {
    throw Failure("live view stopped by " + signal_name(signal), stopped_status(signal));
  }
}

}  // namespace

void add_live(CLI::App &program, Commands &commands) {
  // The callback holds a copy of this pointer, which keeps the options alive after add_live
  // returns, while the parser fills them in.
  auto options = std::make_shared<LiveOptions>();
  CLI::App *command = program.add_subcommand("live", "Live view in the terminal until q or Ctrl-C");
  command->add_option("-n,--images", options->images, "Stop after this many images");
  command->add_option("-t,--duration", options->duration_s, "Stop after this many seconds")
      ->check(above(0));
  command->add_option("--rate", options->rate_hz, "Images per second to show")
      ->check(between(0.5, 50))
      ->capture_default_str();
  command
      ->add_option("--max", options->scale_max,
                   "Fixed colour scale from 0 to this count (default: each image's range)")
      ->check(above(0));
  command->add_flag("--plain", options->plain, "Print plain frames even on a terminal");
  add_acquisition_options(*command, options->acquisition, "");
  add_module_options(*command, options->module, ModuleUse::camera_real_time);
  command->footer(
      "q ends the view (exit status 0); Ctrl-C (SIGINT) or SIGTERM end it as well, with live mode "
      "switched off, and the exit status 130 or 143. The image is binned to fit the terminal.");
  commands.push_back({command, [options] { run_live(*options); }});
}

}  // namespace fova::cli
