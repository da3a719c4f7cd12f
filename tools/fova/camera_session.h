// One opened camera for the life of a command: opened from the module's
// folder, closed on every way out, with live mode and a continuous
// acquisition stopped first.
#pragma once

#include <cstdint>

#include "FOVA_SDK.h"
#include "module_options.h"

namespace fova::cli {

// Rows and columns counted from 1, both ends included.
struct SubArray {
  uint16_t row_first = 1;
  uint16_t row_last = 32;
  uint16_t col_first = 1;
  uint16_t col_last = 32;

  int rows() const { return row_last - row_first + 1; }
  int cols() const { return col_last - col_first + 1; }
};

enum class Mode : int32_t { normal = 0, advanced = 1 };

class CameraSession {
 public:
  CameraSession(const ModuleOptions &options, const SubArray &area, Mode mode);
  ~CameraSession();
  CameraSession(const CameraSession &) = delete;
  CameraSession &operator=(const CameraSession &) = delete;

  FOVA_Camera *camera() const { return camera_; }
  const Module &module() const { return module_; }
  bool simulated() const { return module_.library.simulated(); }

  // Stops what runs and closes the camera now (the destructor does it
  // otherwise); camera() is null afterwards.
  void close();

 private:
  Module module_;
  FOVA_Camera *camera_ = nullptr;
};

}  // namespace fova::cli
