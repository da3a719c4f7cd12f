#include "support/camera.h"

namespace fova_test {

Link open_link(int32_t size, const char *serial, Captured *printed) {
  FOVA_Interface *link = nullptr;
  Captured out = capture([&] { link = FOVA_Interface_constr("fova.bit", size, serial); });
  if (printed != nullptr) *printed = out;
  return Link(link);
}

Camera open_camera(int32_t mode, Captured *printed) {
  FOVA_Camera *camera = nullptr;
  Captured out = capture([&] { FOVA_Constr(&camera, 1, 32, 1, 32, mode, ""); });
  if (printed != nullptr) *printed = out;
  return Camera(camera);
}

}  // namespace fova_test
