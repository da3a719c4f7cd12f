// The properties of one simulated module that the lab sets and its
// designs read: identity, scene, seed, forced faults.
#pragma once

#include <cstdint>
#include <string>

#include "scene.h"

namespace fovasim {

struct ModuleConfig {
  std::string serial;
  int board_model = 13;
  uint16_t firmware_word = 0x32;
  bool enabled = true;
  uint16_t status_faults = 0;
  bool trigger_input = false;
  uint32_t memory_size = 256U << 20;
  Scene scene;
  uint64_t seed = 1;
  double light_limit = 1e11;  // photons/s/pixel, mean over the array
};

}  // namespace fovasim
