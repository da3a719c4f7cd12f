/*
 * Models a camera that works out its frames from elapsed time instead of producing them as time
 * passes. Falling and rising edges of the hold bit start and stop a Recording, and sync later asks
 * it how many frames have completed and stores those that fit in the memory. Triggers latch
 * wire-in values into controls_, which start decodes together with the wire-ins for the next
 * acquisition. The ready methods tell a caller whether a read can be served now, at a given time
 * or not at all, and the read methods then fill the buffer. Live frames bypass the memory and are
 * rendered when read.
 */
#include "camera.h"

#include <algorithm>

#include "photons.h"
#include "protocol/frame_layout.h"

namespace fovasim {
namespace {

namespace ep = fova::ep;
namespace ctl = fova::ctl;
namespace st = fova::st;

constexpr int max_holdoff = 63;

// Gate data: bit 15 the sign, bits 0-14 the magnitude.
int signed_gate_value(uint16_t word) {
  // Sign and magnitude, not two's complement: 0x8005 gives -5, and 0x8000 gives 0 just as 0x0000
  // does.
  const int magnitude = word & 0x7FFF;
  return (word & 0x8000) != 0 ? -magnitude : magnitude;
}

}  // namespace

void Camera::boot() {
  controls_ = CameraControls{};
  background_upload_.clear();
  memory_.clear();
  recording_.reset();
  acquisitions_ = 0;
  frames_recorded_ = 0;
  frames_lost_ = 0;
  memory_full_ = false;
  startup_pulses_ = 0;
  // Emptying the values is enough to drop the cached live frame; live_index_ can keep its old
  // number because read_live also compares the size.
  live_values_.clear();
}

void Camera::sync(int64_t now) {
  if (!recording_ || recording_->mode() == Mode::live) return;
  Recording &rec = *recording_;
  const uint64_t done = rec.completed(now);
  if (done <= rec.synced) return;
  // No read happens between two calls, so the room is the same for every
  // frame completed since the last one: the first that fit are kept, the
  // rest are lost.
  const uint64_t fresh = done - rec.synced;
  const uint64_t used = memory_.bytes();
  // The memory size can be lowered below what is stored, so the comparison keeps the unsigned
  // subtraction from wrapping. With size 1000, 400 bytes used and 250-byte frames, room is 600 /
  // 250 = 2, as a partial frame is not stored.
  const uint64_t room =
      config_.memory_size > used ? (config_.memory_size - used) / rec.frame_bytes() : 0;
  const uint64_t kept = std::min(fresh, room);
  memory_.append(recording_, rec.synced, kept);
  frames_recorded_ += kept;
  frames_lost_ += fresh - kept;
  if (kept < fresh) memory_full_ = true;
  // Moves past the lost frames too, so they are counted once and not stored later when room
  // appears.
  rec.synced = done;
}

void Camera::on_update(const WireIns &before, const WireIns &after, int64_t now) {
  // Must come before the edges are handled: frames completed up to now belong to the recording
  // that a hold, reset or start is about to change.
  sync(now);
  const uint16_t was = before[ep::control];
  const uint16_t is = after[ep::control];
  const auto rose = [was, is](uint16_t bit) { return (was & bit) == 0 && (is & bit) != 0; };
  const auto fell = [was, is](uint16_t bit) { return (was & bit) != 0 && (is & bit) == 0; };
  // A hold ends the old acquisition before a reset empties the memory; a
  // start in the same update begins after both.
  if (rose(ctl::hold) && recording_) recording_->hold(now);
  if (rose(ctl::ram_reset)) ram_reset(now);
  if (fell(ctl::hold)) start(after, now);
}

void Camera::start(const WireIns &w, int64_t now) {
  if (recording_) recording_->hold(now);
  const uint16_t control = w[ep::control];
  // The live bit counts only while the stream bit is set; with stream clear the mode is snap
  // whatever live says.
  const Mode mode = (control & ctl::stream) == 0 ? Mode::snap
                    : (control & ctl::live) != 0 ? Mode::live
                                                 : Mode::continuous;
  const uint64_t limit = mode == Mode::snap ? snap_frames(w) : unlimited_frames;
  recording_ = std::make_shared<Recording>(++acquisitions_, mode, decode_settings(w, controls_),
                                           config_.scene, config_.seed, now, limit);
  // The counters are per acquisition, but memory_ and memory_full_ are left alone: stored frames
  // stay until a reset, and new ones go in after them.
  frames_recorded_ = 0;
  frames_lost_ = 0;
  // Frame indices begin again with each recording, so without this an equal index could return the
  // previous acquisition's picture.
  live_values_.clear();
}

void Camera::ram_reset(int64_t now) {
  memory_.clear();
  memory_full_ = false;
  frames_recorded_ = 0;
  frames_lost_ = 0;
  // A recording that is running starts over from frame 0 (as a new
  // acquisition, so its frames do not repeat the earlier ones).
  if (recording_ && !recording_->held() && recording_->mode() != Mode::live) {
    const Recording &old = *recording_;
    // The new recording is complete before the assignment releases the old one, so the reference
    // is still valid while mode, settings and limit are read. The settings are those of the
    // original start, not the present wire-ins.
    recording_ = std::make_shared<Recording>(++acquisitions_, old.mode(), old.settings(),
                                             config_.scene, config_.seed, now, old.limit());
  }
}

void Camera::on_trigger(int bit, const WireIns &w, int64_t now) {
  sync(now);
  switch (bit) {
    case ep::trig_startup:
      ++startup_pulses_;
      return;
    case ep::trig_holdoff:
      // An index above 63 leaves the old one in force, whereas the gate codes below are clamped
      // into range.
      if (w[ep::holdoff] <= max_holdoff) controls_.holdoff_index = w[ep::holdoff];
      return;
    case ep::trig_background: {
      // Uploaded bytes take effect at this trigger and not while they arrive. Entry 3, for
      // example, comes from bytes 6 and 7.
      const auto bytes = background_upload_.bytes();
      for (size_t i = 0; i < controls_.background.size(); ++i) {
        controls_.background[i] = fova::layout::read_le16(&bytes[2 * i]);
      }
      return;
    }
    case ep::trig_gate_shift:
      // Data 0x8258 is -600 and is clamped to -500.
      controls_.gate_shift_code = std::clamp(signed_gate_value(w[ep::gate_data]), -500, 500);
      return;
    case ep::trig_gate_width:
      // The wire carries an offset from the middle code 500: 0x8064 is -100 and gives 400.
      controls_.gate_width_code = std::clamp(500 + signed_gate_value(w[ep::gate_data]), 0, 1000);
      return;
    default:
      return;
  }
}

// Does not sync, being const, so the memory words and the memory_full bit are as of the last sync.
uint16_t Camera::wire_out(int endpoint, const WireIns &w) const {
  switch (endpoint) {
    case ep::status: {
      uint16_t s = config_.status_faults;
      if (mean_rate(config_.scene) > config_.light_limit) s |= st::fault1;
      if (memory_full_) s |= st::memory_full;
      if (config_.trigger_input) s |= st::triggered;
      if (depth16(w)) s |= st::depth16;
      return s;
    }
    case ep::holdoff_out:
      return static_cast<uint16_t>(controls_.holdoff_index);
    case ep::memory_lo:
      return static_cast<uint16_t>(memory_.bytes() & 0xFFFF);
    case ep::memory_hi:
      return static_cast<uint16_t>((memory_.bytes() >> 16) & 0xFFFF);
    case ep::firmware:
      return config_.firmware_word;
    default:
      return 0;
  }
}

Readiness Camera::frames_ready(uint64_t length, int64_t now) {
  sync(now);
  const uint64_t available = memory_.bytes();
  if (length <= available) return {Readiness::ready};
  // A default Readiness means never: without a running recording that fills the memory, waiting
  // brings no more bytes.
  if (!recording_ || recording_->mode() == Mode::live || recording_->held()) return {};
  const Recording &rec = *recording_;
  const uint64_t frame = rec.frame_bytes();
  // Rounds up to whole frames: 1000 bytes wanted, 300 stored and 256-byte frames need (700 + 255)
  // / 256 = 3 more.
  const uint64_t needed = (length - available + frame - 1) / frame;
  const uint64_t left = rec.limit() - rec.synced;
  const uint64_t room =
      config_.memory_size > available ? (config_.memory_size - available) / frame : 0;
  // Either the acquisition ends first or the memory fills first, so no wait can satisfy this
  // length.
  if (needed > left || needed > room) return {};
  return {Readiness::later, rec.complete_at(rec.synced + needed)};
}

Readiness Camera::live_ready(int64_t now) const {
  if (!recording_ || recording_->mode() != Mode::live) return {};
  // Tested before held, so the last frame of a stopped live acquisition can still be read.
  if (recording_->completed(now) > 0) return {Readiness::ready};
  if (recording_->held()) return {};
  return {Readiness::later, recording_->complete_at(1)};
}

void Camera::read_live(std::span<uint8_t> out, int64_t now) {
  // Call this only after live_ready has given ready: it needs a recording with at least one
  // completed frame, or the index would wrap below zero.
  const uint64_t index = recording_->completed(now) - 1;
  const uint32_t n = recording_->settings().pixels();
  if (live_values_.size() != n || live_index_ != index) {
    live_values_.resize(n);
    recording_->live_source().render_values(index, live_values_, true);
    live_index_ = index;
  }
  // 16-bit values, little-endian; an odd frame is padded to whole blocks
  // with zero bytes.
  for (size_t i = 0; i < out.size(); ++i) {
    const size_t p = i / 2;
    // The value 0x1234 goes out as 0x34, then 0x12.
    out[i] = p < n ? static_cast<uint8_t>(live_values_[p] >> (8 * (i % 2))) : uint8_t{0};
  }
}

void Camera::read_statistics(std::span<uint8_t> out, const WireIns &w, int64_t now) {
  std::vector<uint16_t> values;
  if (recording_ && recording_->completed(now) > 0) {
    values.resize(recording_->settings().pixels());
    // Takes the newest completed frame, whatever the mode and whether or not it fitted in the
    // memory.
    recording_->statistics_source().render_values(recording_->completed(now) - 1, values, false);
  } else {
    // Nothing recorded yet: the detector's view with the settings on the
    // wire-ins (acquisition number 0 is never a real acquisition's).
    const FrameSettings settings = decode_settings(w, controls_);
    FrameSource source(settings, config_.scene, config_.seed, 0);
    values.resize(settings.pixels());
    // The index follows from the lab time, so the picture changes once per frame period: at 2.5
    // periods it is frame 2.
    source.render_values(static_cast<uint64_t>(now / settings.period_ns()), values, false);
  }
  for (size_t i = 0; i < out.size(); ++i) {
    // One byte per pixel, capped rather than truncated: 300 becomes 255, not 44. Bytes beyond the
    // last pixel are zero.
    out[i] =
        i < values.size() ? static_cast<uint8_t>(std::min<uint16_t>(values[i], 0xFF)) : uint8_t{0};
  }
}

}  // namespace fovasim
