// The setters: they store the client's choices in the settings record or the
// handle; nothing reaches the camera before the next command word.
#include <cstdint>

#include "FOVA_SDK.h"
#include "camera/acquisition_settings.h"
#include "camera/camera_record.h"
#include "camera/report.h"
#include "camera/sub_array.h"
#include "protocol/frame_layout.h"

using fova::fail;
using fova::has_link;

using fova::normal_mode_exposure;

// Checks everything before storing anything, so a refused call leaves the earlier settings whole.
// The exposure stored depends on the mode at this moment: FOVA_Set_Advanced_Mode does not revise
// it, so set the mode first.
int FOVA_Set_Camera_Par(FOVA_Camera *camera, uint16_t exposure, uint32_t n_frames,
                        uint16_t n_integ_frames) {
  constexpr const char *label = "FOVA_Set_Camera_Par";
  if (!has_link(camera)) return fail(label, RES_NULL_POINTER);
  // The upper bound on n_frames also keeps the later cast to int32_t from overflowing; the two
  // 16-bit arguments need only be non-zero.
  if (exposure == 0 || n_frames == 0 || n_integ_frames == 0 ||
      n_frames > fova::layout::max_snap_frames) {
    return fail(label, RES_OUT_OF_RANGE);
  }
  FOVA_Settings &s = *camera->link->settings;
  // Only the advanced mode lets the client choose the exposure.
  s.exposure = camera->advanced_mode == 1 ? exposure : normal_mode_exposure;
  s.n_frames = static_cast<int32_t>(n_frames);
  s.n_integ_frames = n_integ_frames;
  // The values as the client gave them, kept apart because the settings may hold the normal-mode
  // exposure instead; the recording description reports these as "chosen".
  fova::Choices &chosen = fova::choices(*camera);
  chosen.camera_par_set = true;
  chosen.exposure = exposure;
  chosen.n_integ_frames = n_integ_frames;
  return RES_OK;
}

// Bounds arrive counted from 1 with both ends included and are stored counted from 0: rows 1 to 4
// become 0 to 3, and the stream header gets 3 - 0 + 1 = 4 rows.
int FOVA_Set_Camera_SubArray(FOVA_Camera *camera, uint16_t row_first, uint16_t row_last,
                             uint16_t col_first, uint16_t col_last) {
  constexpr const char *label = "FOVA_Set_Camera_SubArray";
  if (!has_link(camera)) return fail(label, RES_NULL_POINTER);
  if (!fova::sub_array_valid(row_first, row_last, col_first, col_last)) {
    return fail(label, RES_OUT_OF_RANGE);
  }
  FOVA_Settings &s = *camera->link->settings;
  s.row_first = row_first - 1;
  s.row_last = row_last - 1;
  s.col_first = col_first - 1;
  s.col_last = col_last - 1;
  return RES_OK;
}

// Only 1 switches the correction on; a flag of 2 is stored as 0.
int FOVA_Set_DeadTime_Correction(FOVA_Camera *camera, int32_t flag) {
  if (!has_link(camera)) return fail("FOVA_Set_DeadTimeCorrection", RES_NULL_POINTER);
  camera->link->settings->dtc_enabled = flag == 1 ? 1 : 0;
  return RES_OK;
}

// Stored unchanged, but only 1 counts as advanced where the exposure is chosen.
int FOVA_Set_Advanced_Mode(FOVA_Camera *camera, int32_t flag) {
  if (!has_link(camera)) return fail("FOVA_Set_Advanced_Mode", RES_NULL_POINTER);
  camera->advanced_mode = flag;
  return RES_OK;
}

int FOVA_Set_Background_Subtraction(FOVA_Camera *camera, int32_t flag) {
  if (!has_link(camera)) return fail("FOVA_Set_Background_Subtraction", RES_NULL_POINTER);
  camera->background_subtraction = flag;
  return RES_OK;
}

// The mode is kept twice: get_Command reads the handle's copy, while the effective exposure in the
// descriptions uses the one in the settings, so both must change together.
int FOVA_Set_Gate_Mode(FOVA_Camera *camera, int32_t mode) {
  if (!has_link(camera)) return fail("FOVA_Set_Gate_Mode", RES_NULL_POINTER);
  camera->gate_mode = mode;
  FOVA_Settings &s = *camera->link->settings;
  s.gate_mode = mode;
  // Mode 0 means the full exposure, so the percentage returns to 100; the gate codes stay as they
  // were.
  if (mode == 0) s.gate_width_percent = 100;
  return RES_OK;
}

// States 1 and 2 each set their own bit in the command word; any other value is stored but sets
// neither, and is described as 0 under "applied".
int FOVA_Set_Trigger_Out_State(FOVA_Camera *camera, int32_t state) {
  if (!has_link(camera)) return fail("FOVA_Set_Trigger_Out_State", RES_NULL_POINTER);
  camera->trigger_out_state = state;
  return RES_OK;
}

// Only 1 sets the sync bit in the command word.
int FOVA_Set_Sync_In_State(FOVA_Camera *camera, int32_t state) {
  if (!has_link(camera)) return fail("FOVA_Set_Sync_In_State", RES_NULL_POINTER);
  camera->sync_in_state = state;
  return RES_OK;
}
