// The acquisition settings as the camera design decodes them from its
// wire-ins, and the rules that follow from them (pixel depth, frame size,
// frame period).
#pragma once

#include <array>
#include <cstdint>

#include "protocol/endpoints.h"

namespace fovasim {

using WireIns = std::array<uint16_t, fova::ep::wire_in_count>;
using Background = std::array<uint16_t, fova::geom::max_pixels>;

// What the camera itself was last given through its triggers.
struct CameraControls {
  int holdoff_index = 0;
  int gate_width_code = 1000;
  int gate_shift_code = 0;
  Background background{};
};

struct FrameSettings {
  uint32_t exposure = 1;    // 20 ns units
  uint32_t integrated = 1;  // camera frames summed into one
  uint32_t row_first = 0, row_last = 31, col_first = 0, col_last = 31;
  bool background_subtraction = false;
  bool dead_time_correction = false;
  bool gate_off = true;
  bool depth16 = false;
  int gate_width_code = 1000;
  int holdoff_index = 0;
  Background background{};

  uint32_t rows() const { return row_last - row_first + 1; }
  uint32_t cols() const { return col_last - col_first + 1; }
  uint32_t pixels() const { return rows() * cols(); }
  uint32_t frame_bytes() const { return pixels() * (depth16 ? 2 : 1); }
  uint16_t max_count() const { return depth16 ? 0xFFFF : 0xFF; }
  // One image takes the exposure of every integrated camera frame.
  int64_t period_ns() const { return int64_t{20} * exposure * integrated; }
};

// 16-bit pixels with background subtraction, dead-time correction, frame
// integration, or in normal mode, which the camera recognises only by its
// fixed exposure.
bool depth16(const WireIns &w);

FrameSettings decode_settings(const WireIns &w, const CameraControls &controls);

// Frames a snap records: wire-ins 0x06 (low) and 0x09 (high).
uint64_t snap_frames(const WireIns &w);

}  // namespace fovasim
