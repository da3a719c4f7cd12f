// The acquisition settings record and its defaults.
#include "FOVA_SDK.h"
#include "memory.h"

FOVA_Settings *FOVA_Settings_constr(void) {
  auto settings = fova::zeroed<FOVA_Settings>(1);
  if (!settings) return nullptr;
  FOVA_Settings &s = *settings;
  s.exposure = 1037;  // 20 ns units: the fixed exposure of the normal mode
  s.n_frames = 10;
  s.n_integ_frames = 1;
  s.col_first = 0;
  s.col_last = 31;
  s.row_first = 0;
  s.row_last = 31;
  s.n_pixels = (s.col_last - s.col_first + 1) * (s.row_last - s.row_first + 1);
  s.dtc_enabled = 0;
  s.gate_width_code = 1000;
  s.gate_shift_code = 0;
  s.holdoff = 60;
  s.gate_width_percent = 100;
  s.gate_mode = 0;
  return settings.release();
}
