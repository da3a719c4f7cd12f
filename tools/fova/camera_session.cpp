#include "camera_session.h"

#include <cstdio>

#include "failure.h"
#include "message_capture.h"
#include "paths.h"

namespace fova::cli {

CameraSession::CameraSession(const ModuleOptions &options, const SubArray &area, Mode mode)
    : module_(open_module(options)) {
  int result = RES_OK;
  {
    // The SDK loads the module library from the working directory.
    const ScopedDirectory in_module(module_.directory);
    MessageCapture capture;
    result = FOVA_Constr(&camera_, area.row_first, area.row_last, area.col_first, area.col_last,
                         static_cast<int32_t>(mode), options.serial.c_str());
    const std::string chatter = capture.release();
    // The start-up lines say why a camera did not open.
    if (options.verbose || result != RES_OK) std::fputs(chatter.c_str(), stdout);
  }
  if (result != RES_OK) {
    camera_ = nullptr;
    throw Failure("cannot open the camera: " + result_text(result));
  }
}

CameraSession::~CameraSession() { close(); }

void CameraSession::close() {
  if (camera_ == nullptr) return;
  if (camera_->cont_acq_active != 0) FOVA_Stop_ContAcq(camera_);
  if (camera_->live_mode != 0) FOVA_Set_Live_Mode_OFF(camera_);
  FOVA_Destr(camera_);
  camera_ = nullptr;
}

}  // namespace fova::cli
