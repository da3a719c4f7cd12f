/*
 * Turns the light of a scene into frames of counts, one frame at a time. The constructor reduces
 * each pixel to a mean count and a sampler; generate() then draws one count per pixel from a
 * random stream chosen by the frame index and hands it to a callback. The two render functions
 * differ in that callback, which sets the layout of the output. A blinking scene adds an on/off
 * state per pixel that is advanced before the draws and picks one of two samplers.
 */
#include "photons.h"

#include <algorithm>
#include <cmath>

#include "detector.h"

namespace fovasim {

// At 1e7 photons/s and 50 ns dead time the measured rate is 1e7 / 1.5, about 6.67e6 per second;
// ungated over 1 ms that is a mean of about 6667 counts.
double mean_count(double rate, const FrameSettings &s) {
  const double gate = s.gate_off ? 1.0 : true_gate_fraction(s.gate_width_code);
  const double tau_s = true_dead_time_ns(s.holdoff_index) * 1e-9;
  const double measured = rate / (1.0 + rate * tau_s);
  return measured * gate * static_cast<double>(s.period_ns()) * 1e-9;
}

FrameSource::FrameSource(const FrameSettings &settings, const Scene &scene, uint64_t seed,
                         uint64_t acquisition)
    : settings_(settings), scene_(scene), seed_(seed), acquisition_(acquisition) {
  correction_.dead_time_correction = settings_.dead_time_correction;
  // Both times are in ns, so the ratio has no unit. CountMap multiplies it by a raw count to get
  // the share of time lost.
  correction_.tau_over_t =
      true_dead_time_ns(settings_.holdoff_index) / static_cast<double>(settings_.period_ns());
  correction_.max = settings_.max_count();

  const bool blinking = scene_.kind == FOVASIM_SCENE_BLINKING;
  const uint32_t n = settings_.pixels();
  // Means are listed row by row within the selected region; the position in this list is the pixel
  // index `p` used by samplers, emitters and background alike.
  std::vector<double> high_means, low_means;
  for (uint32_t row = settings_.row_first; row <= settings_.row_last; ++row) {
    for (uint32_t col = settings_.col_first; col <= settings_.col_last; ++col) {
      const int r = static_cast<int>(row), c = static_cast<int>(col);
      high_means.push_back(mean_count(pixel_rate(scene_, r, c), settings_));
      if (blinking) low_means.push_back(mean_count(pixel_rate_low(scene_, r, c), settings_));
    }
  }
  // Tables are shared between pixels of equal mean; index them first, since
  // the table vector grows while the pixels are assigned.
  auto index_of = [this](double mean) {
    // Means must match exactly to share a table. The search is linear, so the cost grows with
    // pixels times distinct means.
    const auto it = std::find(table_means_.begin(), table_means_.end(), mean);
    if (it != table_means_.end()) return static_cast<uint32_t>(it - table_means_.begin());
    // Both vectors grow together, so an index into one is valid for the other.
    table_means_.push_back(mean);
    tables_.emplace_back(mean, settings_.max_count());
    return static_cast<uint32_t>(tables_.size() - 1);
  };
  std::vector<uint32_t> high, low;
  for (double mean : high_means) high.push_back(index_of(mean));
  for (double mean : low_means) low.push_back(index_of(mean));
  for (uint32_t t : high) high_.push_back(tables_[t].sampler());
  for (uint32_t t : low) low_.push_back(tables_[t].sampler());
  one_table_ = !blinking && tables_.size() == 1;
  // Stays empty for other scenes; generate() tests this to choose the blinking path.
  if (blinking) on_.resize(n);
}

// Jumps from the last frame to `index` in one step, however many frames lie between. The states
// therefore depend on which frames were visited: going 0 to 5 directly uses other draws than going
// through 1 to 4.
void FrameSource::advance_emitters(uint64_t index) {
  const uint32_t n = settings_.pixels();
  // The states cannot be run backwards, so an earlier frame restarts from frame 0.
  if (!emitters_started_ || index < emitter_frame_) {
    // Stationary start: each emitter is on half of the time.
    Wyrand rng(stream_state(seed_, Stream::blink_start, acquisition_));
    for (uint32_t p = 0; p < n; ++p) on_[p] = static_cast<uint8_t>(rng.next() >> 63);
    emitter_frame_ = 0;
    emitters_started_ = true;
  }
  // Asking for the same frame again must not flip anything, or a repeated render would differ.
  if (index == emitter_frame_) return;
  // Symmetric two-state emitter with switching rate 1/(2 tau) each way: the
  // chance to be in the other state after t is (1 - exp(-t/tau)) / 2, which
  // is what makes the intensity correlation decay as exp(-t/tau).
  const double t = static_cast<double>(index - emitter_frame_) *
                   static_cast<double>(settings_.period_ns()) * 1e-9;
  // expm1 keeps precision when t is far below tau. For t = 1 ms and tau = 10 ms the chance is
  // about 0.048.
  const double flip = -0.5 * std::expm1(-t / scene_.tau_s);
  // The chance is at most one half for a positive tau, so the product stays within 64 bits.
  const uint64_t threshold = static_cast<uint64_t>(flip * 0x1.0p64);
  Wyrand rng(stream_state(seed_, Stream::blink_step, acquisition_, index));
  for (uint32_t p = 0; p < n; ++p) {
    if (rng.next() < threshold) on_[p] ^= 1U;
  }
  emitter_frame_ = index;
}

// The stream restarts for each frame, so the draws do not depend on the order of reads. `store`
// gets every pixel once, in ascending order.
template <typename Store>
void FrameSource::generate(uint64_t index, Store store) {
  Wyrand rng(stream_state(seed_, Stream::counts, acquisition_, index));
  const uint32_t n = settings_.pixels();
  // 64 random bits serve two pixels of 31 bits each.
  if (one_table_) {
    const CountTable::Sampler t = high_[0];
    uint32_t p = 0;
    for (; p + 1 < n; p += 2) {
      // The first pixel takes bits 33 to 63 and the second bits 1 to 31, so the two draws share no
      // bits.
      const uint64_t r = rng.next();
      store(p, t.draw(static_cast<uint32_t>(r >> 33)));
      store(p + 1, t.draw(static_cast<uint32_t>(r) >> 1));
    }
    // With an odd pixel count the last pixel takes a number of its own.
    if (p < n) store(p, t.draw(static_cast<uint32_t>(rng.next() >> 33)));
    return;
  }
  const CountTable::Sampler *high = high_.data();
  if (!on_.empty()) {
    // Must run before the states are read below, or the frame would use those of an earlier one.
    advance_emitters(index);
    const CountTable::Sampler *low = low_.data();
    const uint8_t *on = on_.data();
    for (uint32_t p = 0; p < n; ++p) {
      const CountTable::Sampler &t = on[p] ? high[p] : low[p];
      store(p, t.draw(static_cast<uint32_t>(rng.next() >> 33)));
    }
    return;
  }
  uint32_t p = 0;
  for (; p + 1 < n; p += 2) {
    const uint64_t r = rng.next();
    store(p, high[p].draw(static_cast<uint32_t>(r >> 33)));
    store(p + 1, high[p + 1].draw(static_cast<uint32_t>(r) >> 1));
  }
  if (p < n) store(p, high[p].draw(static_cast<uint32_t>(rng.next() >> 33)));
}

void FrameSource::render(uint64_t index, std::span<uint8_t> out) {
  uint8_t *o = out.data();
  // `out` is written unchecked: it needs one byte per pixel here and two in the 16-bit branches.
  if (!settings_.depth16) {
    // 8-bit frames never carry background subtraction or correction.
    generate(index, [o](uint32_t p, uint16_t v) { o[p] = static_cast<uint8_t>(v); });
  } else if (!settings_.background_subtraction && !settings_.dead_time_correction) {
    generate(index, [o](uint32_t p, uint16_t v) {
      o[2 * p] = static_cast<uint8_t>(v & 0xFF);
      o[2 * p + 1] = static_cast<uint8_t>(v >> 8);
    });
  } else {
    generate(index, [this, o](uint32_t p, uint16_t v) {
      const uint16_t s = deliver(p, v);
      o[2 * p] = static_cast<uint8_t>(s & 0xFF);
      o[2 * p + 1] = static_cast<uint8_t>(s >> 8);
    });
  }
  if (scene_.kind == FOVASIM_SCENE_STAMP) {
    // The stamp replaces counts already written, so it must come last. Index 0x01020304 is stored
    // as 04 03 02 01.
    const size_t n = std::min<size_t>(4, out.size());
    for (size_t i = 0; i < n; ++i) o[i] = static_cast<uint8_t>(index >> (8 * i));
  }
}

void FrameSource::render_values(uint64_t index, std::span<uint16_t> out, bool stamp) {
  uint16_t *o = out.data();
  generate(index, [this, o](uint32_t p, uint16_t v) { o[p] = deliver(p, v); });
  if (stamp && scene_.kind == FOVASIM_SCENE_STAMP) {
    // Index 70000 becomes 4464 here and 1 in the next value.
    if (!out.empty()) o[0] = static_cast<uint16_t>(index & 0xFFFF);
    if (out.size() > 1) o[1] = static_cast<uint16_t>((index >> 16) & 0xFFFF);
  }
}

}  // namespace fovasim
