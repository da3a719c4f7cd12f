#include "frame_settings.h"

namespace fovasim {
namespace {

namespace ep = fova::ep;
namespace ctl = fova::ctl;

// Normal mode always runs at this exposure; nothing else tells the camera.
constexpr uint16_t normal_mode_exposure = 1037;

uint32_t at_least_one(uint16_t v) { return v == 0 ? 1U : v; }

}  // namespace

bool depth16(const WireIns &w) {
  const uint16_t control = w[ep::control];
  return (control & (ctl::background | ctl::dead_time_corr)) != 0 || w[ep::integ_frames] > 1 ||
         w[ep::exposure] == normal_mode_exposure;
}

FrameSettings decode_settings(const WireIns &w, const CameraControls &controls) {
  FrameSettings s;
  const uint16_t control = w[ep::control];
  s.exposure = at_least_one(w[ep::exposure]);
  s.integrated = at_least_one(w[ep::integ_frames]);
  s.background_subtraction = (control & ctl::background) != 0;
  s.dead_time_correction = (control & ctl::dead_time_corr) != 0;
  s.gate_off = (control & ctl::gate_off) != 0;
  s.depth16 = depth16(w);
  s.gate_width_code = controls.gate_width_code;
  s.holdoff_index = controls.holdoff_index;
  s.background = controls.background;

  // Columns travel with an offset of 32, rows without. A column window that
  // does not decode (e.g. all zero: no settings sent yet) means the full array.
  const uint32_t col_word = w[ep::column_window];
  const uint32_t row_word = w[ep::row_window];
  const int col_first = static_cast<int>(col_word & 0x3F) - 32;
  const int col_last = static_cast<int>((col_word >> 6) & 0x3F) - 32;
  const uint32_t row_first = row_word & 0x3F;
  const uint32_t row_last = (row_word >> 6) & 0x3F;
  const int last = static_cast<int>(fova::geom::sensor_side) - 1;
  if (col_first >= 0 && col_first <= col_last && col_last <= last && row_first <= row_last &&
      row_last <= static_cast<uint32_t>(last)) {
    s.col_first = static_cast<uint32_t>(col_first);
    s.col_last = static_cast<uint32_t>(col_last);
    s.row_first = row_first;
    s.row_last = row_last;
  }
  return s;
}

uint64_t snap_frames(const WireIns &w) {
  return uint64_t{w[ep::total_frames_lo]} | uint64_t{w[ep::total_frames_hi]} << 16;
}

}  // namespace fovasim
