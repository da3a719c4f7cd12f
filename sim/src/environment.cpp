// Defaults from the environment, for programs that cannot call the control
// interface (the command-line tool, a user's script).
#include <cerrno>
#include <cstdlib>
#include <string>

#include "lab.h"

namespace fovasim {
namespace {

const char *variable(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

bool parse_double(const char *text, double &out) {
  char *end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0') return false;
  out = v;
  return true;
}

bool parse_unsigned(const char *text, unsigned long long &out) {
  char *end = nullptr;
  errno = 0;
  if (*text == '-') return false;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0') return false;
  out = v;
  return true;
}

}  // namespace

void apply_environment(Lab &b) {
  unsigned long long count = 0;
  if (const char *text = variable("FOVASIM_DEVICES");
      text != nullptr && parse_unsigned(text, count) && count <= FOVASIM_MAX_DEVICES) {
    b.set_device_count(static_cast<int>(count));
  }
  // The scene and the seed apply to every module of the list, the flash file
  // to module 0.
  for (int i = 0; i < FOVASIM_MAX_DEVICES; ++i) {
    Device *device = b.device(i);
    if (device == nullptr) break;
    Scene scene = device->config.scene;
    if (const char *text = variable("FOVASIM_SCENE")) {
      if (const auto kind = scene_kind_named(text)) scene = default_scene(*kind);
    }
    double rate = 0.0;
    if (const char *text = variable("FOVASIM_RATE"); text != nullptr && parse_double(text, rate)) {
      scene.rate = rate;
    }
    if (valid_scene(scene)) device->config.scene = scene;
    unsigned long long seed = 0;
    if (const char *text = variable("FOVASIM_SEED");
        text != nullptr && parse_unsigned(text, seed)) {
      device->set_seed(seed);
    }
  }
  if (Device *first = b.device(0)) {
    if (const char *path = variable("FOVASIM_FLASH")) first->flash.keep_in_file(path);
  }
}

}  // namespace fovasim
