// Opening links and cameras on the simulated module in tests.
#pragma once

#include <memory>
#include <string>

#include "FOVA_SDK.h"
#include "support/capture.h"

namespace fova_test {

struct LinkDeleter {
  void operator()(FOVA_Interface *link) const { FOVA_Interface_destr(link); }
};
using Link = std::unique_ptr<FOVA_Interface, LinkDeleter>;

struct CameraDeleter {
  void operator()(FOVA_Camera *camera) const { FOVA_Destr(camera); }
};
using Camera = std::unique_ptr<FOVA_Camera, CameraDeleter>;

// A link with a small acquisition buffer, its start-up lines captured into
// `printed` when given.
Link open_link(int32_t size = 4096, const char *serial = "", Captured *printed = nullptr);

// A full-frame camera in the given mode; null (and the messages in
// `printed`) when it cannot be opened.
Camera open_camera(int32_t mode = 0, Captured *printed = nullptr);

// Holds the camera with the word FOVA_Apply_settings sends, through the
// link, so that what waits in its memory stays as it is: FOVA_Apply_settings
// itself refuses while a continuous acquisition runs.
void hold_camera(FOVA_Camera *camera);

}  // namespace fova_test
