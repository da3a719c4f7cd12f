// Live images, the background upload and snaps.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "FOVA_SDK.h"
#include "camera/report.h"
#include "link/command.h"
#include "link/presence.h"
#include "link/transfer.h"
#include "link/wait.h"
#include "messages/messages.h"
#include "protocol/endpoints.h"
#include "protocol/frame_layout.h"

using fova::fail;
using fova::has_link;
using fova::stream_running;
using fova::link::send_command;
using fova::link::wait_ms;

namespace {

int32_t pixels(const FOVA_Camera *camera) { return camera->link->settings->n_pixels; }

// A flag of the status word sampled now. A module that is gone leaves its
// last sample, which would pass for the camera's state, so the module is
// asked whether it still answers.
int status_flag(FOVA_Camera *camera, int16_t *flag, const char *label,
                int (*query)(FOVA_Interface *)) {
  if (!has_link(camera) || flag == nullptr) return fail(label, RES_NULL_POINTER);
  const int value = query(camera->link);
  if (const int present = fova::link::module_presence(camera->link); present != RES_OK) {
    return fail(label, present);
  }
  *flag = static_cast<int16_t>(value);
  return RES_OK;
}

}  // namespace

int FOVA_Get_Live_Img(FOVA_Camera *camera, uint16_t *image) {
  constexpr const char *label = "FOVA_Get_Live_Img";
  if (!has_link(camera) || image == nullptr) return fail(label, RES_NULL_POINTER);
  if (stream_running(camera) || camera->live_mode == 0) return fail(label, RES_INVALID_OPERATION);
  if (FOVA_Interface_ReadLiveImage(camera->link) < 0) {
    return fail(label, fova::link::transfer_failure(camera->link));
  }
  std::memcpy(image, camera->link->pixel_buffer, 2 * static_cast<size_t>(pixels(camera)));
  return RES_OK;
}

int FOVA_Set_Background_Img(FOVA_Camera *camera, const uint16_t *image) {
  constexpr const char *label = "FOVA_Set_Background_Img";
  if (!has_link(camera) || image == nullptr) return fail(label, RES_NULL_POINTER);
  if (stream_running(camera) || camera->live_mode == 1) return fail(label, RES_INVALID_OPERATION);
  // The upload always sends the whole pixel buffer, beyond the sub-array too.
  std::memcpy(camera->link->pixel_buffer, image, 2 * static_cast<size_t>(pixels(camera)));
  const int uploaded = fova::link::load_background(camera->link);
  return uploaded == RES_OK ? RES_OK : fail(label, uploaded);
}

int FOVA_Prepare_Snap(FOVA_Camera *camera) {
  constexpr const char *label = "FOVA_Prepare_Snap";
  // Refused before the word is built: building it reprograms the gate,
  // which would change the frames of the running stream.
  if (has_link(camera) && stream_running(camera)) return fail(label, RES_INVALID_OPERATION);
  // Built before the other checks, so the gate is reprogrammed even on a
  // refusal.
  const auto word = static_cast<uint16_t>(get_Command(camera, fova::ctl::base_snap));
  if (!has_link(camera)) return fail(label, RES_NULL_POINTER);
  if (camera->live_mode == 1) return fail(label, RES_INVALID_OPERATION);
  FOVA_Interface *link = camera->link;
  FOVA_Interface_RamReset(link);
  if (const int held = send_command(link, word | fova::ctl::hold); held != RES_OK) {
    return fail(label, held);
  }
  if (FOVA_Interface_16BitEnabled(link) == 1 &&
      link->settings->n_frames > int32_t{fova::layout::max_snap_frames_16bit}) {
    fova::messages::put_line(
        "(ERROR) When the background subtraction, dead-time correction or normal acquisition "
        "mode are enabled, a maximum of 65536 images can be acquired");
    return fail(label, RES_INVALID_OPERATION);
  }
  wait_ms(100);
  const int started = send_command(link, word);
  wait_ms(100);
  if (started != RES_OK) return fail(label, started);
  camera->snap_prepared = 1;
  return RES_OK;
}

int FOVA_Get_Snap(FOVA_Camera *camera) {
  constexpr const char *label = "FOVA_Get_Snap";
  if (!has_link(camera)) return fail(label, RES_NULL_POINTER);
  if (stream_running(camera) || camera->snap_prepared == 0) {
    return fail(label, RES_INVALID_OPERATION);
  }
  FOVA_Interface *link = camera->link;
  const int read =
      FOVA_Interface_ReadNImages(link, static_cast<uint32_t>(link->settings->n_frames));
  const int failure = read < 0 ? fova::link::transfer_failure(link) : RES_OK;
  // A camera that is gone has nothing left to stop.
  if (failure == RES_NO_DEVICE) return fail(label, RES_NO_DEVICE);

  wait_ms(100);
  const auto word = static_cast<uint16_t>(get_Command(camera, fova::ctl::base_snap));
  int stopped = send_command(link, word);
  wait_ms(100);
  if (stopped == RES_OK) stopped = send_command(link, word | fova::ctl::hold);
  wait_ms(100);

  // A failed transfer keeps the snap prepared, so the client may read again.
  if (failure != RES_OK) return fail(label, failure);
  // Every frame arrived: the snap is kept even when the camera went away
  // while it was being stopped, which is reported all the same.
  camera->snap_valid = 1;
  camera->snap_prepared = 0;
  camera->snap_settings = *link->settings;
  return stopped == RES_OK ? RES_OK : fail(label, stopped);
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
  return status_flag(camera, flag, "FOVA_Is16Bit", FOVA_Interface_16BitEnabled);
}

int FOVA_IsTriggered(FOVA_Camera *camera, int16_t *flag) {
  return status_flag(camera, flag, "FOVA_IsTriggered", FOVA_Interface_UpdateTriggerState);
}
