/*
 * Runs the correlator on a feeding thread while the draining thread signals it and draws. A
 * drained() call sets more_ under told_ and wakes feed_loop(), which reads up to the byte limit
 * and hands each chunk to the correlator under feeding_. frames() and image() take feeding_ too,
 * so they see the correlator between two chunks. The thread starts with the first drained() call
 * and builds the correlator on its first pass, so until then the frame count is 0.
 */
#include "live_correlation.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "correlation_report.h"
#include "curve_fit.h"
#include "failure.h"
#include "image_files.h"
#include "option_ranges.h"
#include "render/svg_plot.h"
#include "render/text_plot.h"
#include "terminal.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int plot_width = 60;
constexpr int plot_height = 10;

}  // namespace

LiveCorrelation::LiveCorrelation(const fs::path &base, int32_t channels, int32_t pixels,
                                 double lag_unit_s, uintmax_t frame_limit)
    : base_(base),
      reader_(base),
      channels_(channels),
      pixels_(pixels),
      lag_unit_s_(lag_unit_s),
      frame_limit_(frame_limit),
      image_(multi_tau_image(channels, pixels)),
      terminal_(is_terminal(STDERR_FILENO)),
      shown_at_(Clock::now()) {}

void LiveCorrelation::start() {
  // The depth is the camera's at the start of the stream, in the header.
  const ImageFileInfo info = inspect_image_file(fs::path(base_).concat(".fova"));
  // The correlator is sized from pixels_ and the chunks are bare bytes, so a different frame size
  // has to be caught before the first feed.
  if (info.rows * info.cols != pixels_) {
    throw Failure("the stream files hold frames of " + std::to_string(info.rows * info.cols) +
                  " pixels, the sub-array has " + std::to_string(pixels_));
  }
  correlator_.emplace(channels_, pixels_, info.bits);
  // The reader is limited in bytes: 100 frames of 1,024 bytes give 102,400. A frame limit of 0
  // leaves UINTMAX_MAX in place.
  if (frame_limit_ != 0) byte_limit_ = frame_limit_ * info.frame_bytes();
}

// Destroying a joinable std::thread ends the program, so the thread is joined here when no last
// drain did it, for instance after an exception.
LiveCorrelation::~LiveCorrelation() { stop_feeding(); }

void LiveCorrelation::stop_feeding() {
  if (!feeder_.joinable()) return;
  {
    // Set under told_ so that the change cannot fall between the waiting thread's test of the
    // flags and its sleep, where the wake-up would be lost.
    const std::lock_guard hold(told_);
    ending_ = true;
  }
  wake_.notify_one();
  feeder_.join();
}

void LiveCorrelation::feed_loop() {
  for (;;) {
    bool ending = false;
    {
      std::unique_lock hold(told_);
      // The flags outlast the notification, so a drain signalled during a read makes the next wait
      // return at once; several such drains merge into one pass.
      wake_.wait(hold, [this] { return more_ || ending_; });
      more_ = false;
      // Copied before the read: an end announced during a pass leads to one more pass, which picks
      // up what was written last.
      ending = ending_;
    }
    try {
      if (!correlator_) {
        const std::lock_guard hold(feeding_);
        start();
      }
      // Held a piece at a time: the curve shown waits for one piece at most.
      reader_.read(
          [this](std::span<const uint8_t> chunk) {
            const std::lock_guard hold(feeding_);
            correlator_->feed(chunk);
          },
          byte_limit_);
    } catch (...) {
      const std::lock_guard hold(told_);
      // The exception must not leave the thread's function, which would end the program. The
      // thread stops here, still joinable until stop_feeding().
      failure_ = std::current_exception();
      return;
    }
    if (ending) return;
  }
}

void LiveCorrelation::drained(bool last) {
  {
    const std::lock_guard hold(told_);
    // failure_ is not cleared, so later calls throw it again.
    if (failure_) std::rethrow_exception(failure_);
    more_ = true;
  }
  if (!feeder_.joinable()) feeder_ = std::thread([this] { feed_loop(); });
  wake_.notify_one();
  if (last) {
    stop_feeding();
    const std::lock_guard hold(told_);
    // Checked again after the join, since the final pass may have failed after the first check.
    if (failure_) std::rethrow_exception(failure_);
  }
  const Clock::time_point now = Clock::now();
  if (last || now - shown_at_ >= std::chrono::seconds(1)) {
    shown_at_ = now;
    show(last);
  }
}

uint64_t LiveCorrelation::frames() {
  const std::lock_guard hold(feeding_);
  return correlator_ ? correlator_->frames() : 0;
}

const CorrIm &LiveCorrelation::image() {
  const std::lock_guard hold(feeding_);
  if (!correlator_ || correlator_->frames() == 0) {
    throw Failure("the stream holds no complete frame to correlate");
  }
  // Recomputed into the same image on each call, so the reference returned shows the newest curves
  // and the next call overwrites them.
  correlator_->curves(lag_unit_s_, *image_);
  return *image_;
}

void LiveCorrelation::show(bool last) {
  // Counted before the curves are taken; the feeding thread may add frames in between, so the
  // curves can cover slightly more frames than the heading says.
  const uint64_t fed = frames();
  std::vector<double> tau;
  std::vector<double> mean;
  std::string heading = "Mean correlation curve: no complete frame yet";
  if (fed > 0) {
    const CorrIm &curves = image();
    // Lags beyond half the frames fed hold few pairs or none yet.
    const double shown_lag = static_cast<double>(fed) * lag_unit_s_ / 2;
    const std::vector<double> all = mean_curve(curves);
    // With 1,000 frames and a lag unit of 10 us, lags up to 5 ms are kept. The loop stops at the
    // first longer lag and so relies on tau rising.
    for (int32_t j = 0; j < curves.n_lags && curves.tau[j] <= shown_lag; ++j) {
      tau.push_back(curves.tau[j]);
      mean.push_back(all[static_cast<size_t>(j)]);
    }
    const ExponentialFit fit = fit_exponential(tau, mean, fit_max_lag(fed, lag_unit_s_));
    std::array<char, 160> text{};
    std::snprintf(text.data(), text.size(), "Mean correlation curve of %s: %s%s",
                  count(static_cast<uintmax_t>(fed), "frame").c_str(),
                  fit.found ? "correlation time " : "",
                  fit.found ? format_seconds(fit.time).c_str() : "no decay found yet");
    heading = text.data();
  }
  if (!terminal_) {
    // A log gets a line a second; the summary follows the last drain.
    if (!last) std::fprintf(stderr, "%s\n", heading.c_str());
    return;
  }
  std::vector<std::string> lines{heading};
  for (std::string &line : text_lag_plot(tau, mean, plot_width, plot_height)) {
    lines.push_back(std::move(line));
  }
  // The progress line sits below the plot and is rewritten after it.
  std::string out = "\r";
  // Moves the cursor up to the heading drawn last time; the first drawing has nothing above it to
  // replace. The \x1b[K on each line clears what a longer old line left behind.
  if (drawn_lines_ > 0) out += "\x1b[" + std::to_string(drawn_lines_) + "A";
  for (const std::string &line : lines) out += line + "\x1b[K\n";
  std::fputs(out.c_str(), stderr);
  std::fflush(stderr);
  drawn_lines_ = static_cast<int>(lines.size());
}

}  // namespace fova::cli
