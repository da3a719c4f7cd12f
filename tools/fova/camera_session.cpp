#include "camera_session.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "failure.h"
#include "message_capture.h"
#include "module_list.h"
#include "paths.h"

namespace fova::cli {

namespace {

std::string joined(const std::vector<std::string> &serials) {
  std::string text;
  for (const std::string &serial : serials) text += (text.empty() ? "" : ", ") + serial;
  return text;
}

// A serial that is not among the modules present is said at once, with the
// ones that are, instead of the SDK's failed open.
void check_serial(const Module &module, const std::string &serial) {
  if (serial.empty()) return;
  const std::vector<std::string> serials = list_modules(module.library);
  if (serials.empty() || std::find(serials.begin(), serials.end(), serial) != serials.end()) return;
  throw Failure("no module with serial " + serial + " is connected; found " +
                std::to_string(serials.size()) + ": " + joined(serials) +
                " (choose one with --serial)");
}

}  // namespace

CameraSession::CameraSession(const ModuleOptions &options, const SubArray &area, Mode mode)
    : module_(open_module(options)) {
  check_serial(module_, options.serial);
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
    std::string found;
    if (const std::vector<std::string> serials = list_modules(module_.library); serials.empty()) {
      found = "; no module is connected (" + (module_.directory / FOVA_MODULE_FILE).string() +
              " finds none)";
    }
    throw Failure("cannot open the camera: FOVA_Constr failed: " + result_text(result) + found);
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
