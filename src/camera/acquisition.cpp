// Live images, the background upload and snaps.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "FOVA_SDK.h"
#include "camera/report.h"
#include "link/wait.h"
#include "protocol/endpoints.h"
#include "protocol/frame_layout.h"

using fova::fail;
using fova::has_link;
using fova::link::wait_ms;

namespace {

int32_t pixels(const FOVA_Camera *camera) { return camera->link->settings->n_pixels; }

}  // namespace

int FOVA_Get_Live_Img(FOVA_Camera *camera, uint16_t *image) {
  constexpr const char *label = "FOVA_Get_Live_Img";
  if (!has_link(camera) || image == nullptr) return fail(label, RES_NULL_POINTER);
  if (camera->live_mode == 0) return fail(label, RES_INVALID_OPERATION);
  if (FOVA_Interface_ReadLiveImage(camera->link) < 0) return fail(label, RES_TRANSFER_FAILED);
  std::memcpy(image, camera->link->pixel_buffer, 2 * static_cast<size_t>(pixels(camera)));
  return RES_OK;
}

int FOVA_Set_Background_Img(FOVA_Camera *camera, const uint16_t *image) {
  constexpr const char *label = "FOVA_Set_Background_Img";
  if (!has_link(camera) || image == nullptr) return fail(label, RES_NULL_POINTER);
  if (camera->live_mode == 1) return fail(label, RES_INVALID_OPERATION);
  // The upload always sends the whole pixel buffer, beyond the sub-array too.
  std::memcpy(camera->link->pixel_buffer, image, 2 * static_cast<size_t>(pixels(camera)));
  FOVA_Interface_LoadBackgroundData(camera->link);
  return RES_OK;
}

int FOVA_Prepare_Snap(FOVA_Camera *camera) {
  constexpr const char *label = "FOVA_Prepare_Snap";
  // Built before any check, so the gate is reprogrammed even on a refusal.
  const auto word = static_cast<uint16_t>(get_Command(camera, fova::ctl::base_snap));
  if (!has_link(camera)) return fail(label, RES_NULL_POINTER);
  if (camera->live_mode == 1) return fail(label, RES_INVALID_OPERATION);
  FOVA_Interface *link = camera->link;
  FOVA_Interface_RamReset(link);
  FOVA_Interface_SendCommands(link, word | fova::ctl::hold);
  if (FOVA_Interface_16BitEnabled(link) == 1 &&
      link->settings->n_frames > int32_t{fova::layout::max_snap_frames_16bit}) {
    std::puts(
        "(ERROR) When the background subtraction, dead-time correction or normal acquisition "
        "mode are enabled, a maximum of 65536 images can be acquired");
    return fail(label, RES_INVALID_OPERATION);
  }
  wait_ms(100);
  FOVA_Interface_SendCommands(link, word);
  wait_ms(100);
  camera->snap_prepared = 1;
  return RES_OK;
}

int FOVA_Get_Snap(FOVA_Camera *camera) {
  constexpr const char *label = "FOVA_Get_Snap";
  if (!has_link(camera)) return fail(label, RES_NULL_POINTER);
  if (camera->snap_prepared == 0) return fail(label, RES_INVALID_OPERATION);
  FOVA_Interface *link = camera->link;
  const int read =
      FOVA_Interface_ReadNImages(link, static_cast<uint32_t>(link->settings->n_frames));

  wait_ms(100);
  const auto word = static_cast<uint16_t>(get_Command(camera, fova::ctl::base_snap));
  FOVA_Interface_SendCommands(link, word);
  wait_ms(100);
  FOVA_Interface_SendCommands(link, word | fova::ctl::hold);
  wait_ms(100);

  // A failed transfer keeps the snap prepared, so the client may read again.
  if (read < 0) return fail(label, RES_TRANSFER_FAILED);
  camera->snap_valid = 1;
  camera->snap_prepared = 0;
  camera->snap_settings = *link->settings;
  return RES_OK;
}

int FOVA_Get_Img_Position(FOVA_Camera *camera, uint16_t *image, uint32_t frame) {
  constexpr const char *label = "FOVA_Get_Image_Position";
  if (!has_link(camera) || image == nullptr) return fail(label, RES_NULL_POINTER);
  if (camera->snap_valid == 0) return fail(label, RES_OUT_OF_RANGE);
  if (frame == 0 || frame > static_cast<uint32_t>(camera->snap_settings.n_frames)) {
    return fail(label, RES_OUT_OF_RANGE);
  }
  const size_t n = static_cast<size_t>(pixels(camera));
  const auto snap = fova::layout::snap_in(camera->link->data, static_cast<uint32_t>(n),
                                          static_cast<uint32_t>(camera->snap_settings.n_frames));
  const uint8_t *at = snap.at(frame - 1, 0);
  if (snap.value_bytes == 2) {
    for (size_t p = 0; p < n; ++p) image[p] = fova::layout::read_le16(at + 2 * p);
  } else {
    std::copy(at, at + n, image);
  }
  return RES_OK;
}

int FOVA_Is16Bit(FOVA_Camera *camera, int16_t *flag) {
  if (!has_link(camera) || flag == nullptr) return fail("FOVA_Is16Bit", RES_NULL_POINTER);
  *flag = static_cast<int16_t>(FOVA_Interface_16BitEnabled(camera->link));
  return RES_OK;
}

int FOVA_IsTriggered(FOVA_Camera *camera, int16_t *flag) {
  if (!has_link(camera) || flag == nullptr) return fail("FOVA_IsTriggered", RES_NULL_POINTER);
  *flag = static_cast<int16_t>(FOVA_Interface_UpdateTriggerState(camera->link));
  return RES_OK;
}
