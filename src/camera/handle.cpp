// The camera handle: construction with its firmware judgement, destruction,
// and the small queries on version, status word and acquisition buffer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "FOVA_SDK.h"
#include "camera/camera_record.h"
#include "camera/report.h"
#include "camera/sdk_version.h"
#include "camera/sub_array.h"
#include "link/bus.h"
#include "link/presence.h"
#include "memory.h"
#include "messages/messages.h"
#include "protocol/frame_layout.h"

namespace {

using fova::fail;
using fova::has_link;

using fova::sdk_version;
constexpr int32_t supported_firmware = 320;
// The largest snap of the whole sensor plus one slot; the link holds two
// bytes per slot.
constexpr int32_t acquisition_slots =
    int32_t{fova::layout::max_snap_frames * fova::geom::max_pixels + 1};

// Everything a handle owns; used both by FOVA_Destr and by the failure paths
// of FOVA_Constr. The engine is released whenever it exists, whatever a
// client may have written into corr_enabled.
void release_camera(FOVA_Camera *camera) {
  FOVA_Interface_destr(camera->link);
  if (camera->corr_channels != nullptr) DestrCorrChannels(camera->corr_channels);
  CorrIm_destr(camera->corr_image);
  fova::delete_camera_record(camera);
}

}  // namespace

void fova::delete_camera_record(FOVA_Camera *camera) noexcept {
  CameraRecord *block = &camera_record(*camera);
  std::destroy_at(block);
  std::free(block);
}

int FOVA_Constr(FOVA_Camera **camera, uint16_t row_first, uint16_t row_last, uint16_t col_first,
                uint16_t col_last, int32_t mode, const char *serial) {
  constexpr const char *label = "FOVA_Constr";
  if (camera == nullptr) return fail(label, RES_NULL_POINTER);
  if (*camera != nullptr) return fail(label, RES_INVALID_OPERATION);
  if (!fova::sub_array_valid(row_first, row_last, col_first, col_last)) {
    return fail(label, RES_OUT_OF_RANGE);
  }

  fova::CameraRecord *block = fova::new_camera_record();
  FOVA_Camera *record = block != nullptr ? &block->record : nullptr;
  *camera = record;
  // From here on every failure releases what was built and gives the caller
  // back a null handle variable.
  const auto refuse = [&](int code) {
    if (record != nullptr) release_camera(record);
    *camera = nullptr;
    return fail(label, code);
  };
  if (record == nullptr) return refuse(RES_NO_DEVICE);
  record->link =
      FOVA_Interface_constr("fova.bit", acquisition_slots, serial != nullptr ? serial : "");
  FOVA_Interface *link = record->link;
  if (link == nullptr) return refuse(RES_NO_DEVICE);
  if (CheckFirmwareVersion(record) == 0) return refuse(RES_FIRMWARE_MISMATCH);
  if (link->status < 0) return refuse(link->status);
  if (link->data == nullptr || link->pixel_buffer == nullptr) return refuse(RES_OUT_OF_MEMORY);

  fova::messages::printf("Firmware version: %.2f, SDK version: %.2f\n",
                         link->firmware_version / 100.0, sdk_version);
  record->advanced_mode = mode == 1 ? 1 : 0;
  record->live_mode = 0;
  record->background_subtraction = 0;
  record->gate_mode = 0;
  record->snap_valid = 0;
  record->sync_in_state = 0;
  record->trigger_out_state = 0;
  record->snap_prepared = 0;
  record->cont_acq_active = 0;
  record->corr_image = nullptr;
  record->corr_channels = nullptr;
  FOVA_Settings &s = *link->settings;
  s.row_first = row_first - 1;
  s.row_last = row_last - 1;
  s.col_first = col_first - 1;
  s.col_last = col_last - 1;
  return RES_OK;
}

int FOVA_Destr(FOVA_Camera *camera) {
  if (!has_link(camera)) return fail("FOVA_Destr", RES_NULL_POINTER);
  release_camera(camera);
  return RES_OK;
}

int CheckFirmwareVersion(FOVA_Camera *camera) {
  // A missing handle has no compatible firmware.
  if (!has_link(camera)) return 0;
  return camera->link->firmware_version == supported_firmware ? 1 : 0;
}

int FOVA_GetVersion(FOVA_Camera *camera, double *firmware, double *sdk) {
  if (!has_link(camera) || firmware == nullptr || sdk == nullptr) {
    return fail("FOVA_GetVersion", RES_NULL_POINTER);
  }
  *firmware = camera->link->firmware_version / 100.0;
  *sdk = sdk_version;
  return RES_OK;
}

int FOVA_Get_Status(FOVA_Camera *camera) {
  constexpr const char *label = "FOVA_Get_Status";
  // A status word is 16 bits and never negative, so a code cannot be
  // mistaken for one.
  if (!has_link(camera)) return fail(label, RES_NULL_POINTER);
  const uint16_t word = fova::link::Bus(camera->link->device).sample(fova::ep::status);
  // A module that is gone leaves its last sample, which would pass for the
  // camera's state.
  if (const int present = fova::link::module_presence(camera->link); present != RES_OK) {
    return fail(label, present);
  }
  return word;
}

int FOVA_Get_Image_Buffer(FOVA_Camera *camera, uint8_t **buffer) {
  if (!has_link(camera) || buffer == nullptr) {
    return fail("FOVA_Get_Image_Buffer", RES_NULL_POINTER);
  }
  *buffer = camera->link->data;
  return RES_OK;
}
