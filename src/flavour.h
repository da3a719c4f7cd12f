// What differs between the two builds of the SDK. Both are built from the same
// sources; FOVA_FLAVOUR_MACOS selects the macOS behaviours.
#pragma once

#include <cstdint>

#ifndef FOVA_FLAVOUR_MACOS
#error "FOVA_FLAVOUR_MACOS must be defined by the build (0 or 1)"
#endif
#ifndef FOVA_MODULE_FILE
#error "FOVA_MODULE_FILE must be defined by the build"
#endif

namespace fova {

inline constexpr bool macos_flavour = FOVA_FLAVOUR_MACOS != 0;

// The module library each link loads, relative to the working directory.
inline constexpr const char *module_library_file = "./" FOVA_MODULE_FILE;

// Board models the camera link accepts at start-up.
inline constexpr bool board_model_supported(int model) {
  return model == 13 || (!macos_flavour && model == 21);
}

}  // namespace fova
