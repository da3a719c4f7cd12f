/*
 * Opens links and cameras with their printed output captured, and hands them back in owning
 * pointers that close them.
 */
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
  // The result code is dropped; a failure shows as the null handle.
  Captured out = capture([&] { FOVA_Constr(&camera, 1, 32, 1, 32, mode, ""); });
  if (printed != nullptr) *printed = out;
  return Camera(camera);
}

void hold_camera(FOVA_Camera *camera) {
  constexpr uint16_t apply_base = 0x0006;
  constexpr uint16_t hold = 0x0001;
  const auto word = static_cast<uint16_t>(get_Command(camera, apply_base));
  // Setting bit 0 leaves the other bits alone: 0x0046 becomes 0x0047.
  FOVA_Interface_SendCommands(camera->link, static_cast<uint16_t>(word | hold));
}

}  // namespace fova_test
