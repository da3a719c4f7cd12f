// The module library the SDK loads, opened by the program as well: to tell
// whether it is the simulated camera (it exports fovasim_reset) and to reach
// the simulated camera's controls. Both opens give the same instance.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "fovasim.h"

namespace fova::cli {

// The simulated camera's scenes, with the parameters the program sets when
// it switches scenes itself (the demo).
struct SceneInfo {
  std::string_view name;
  int kind;
  double rate;      // photons per second per pixel
  double rate_low;  // the dark level (dark, blinking)
  double tau_s;     // correlation time of the blinking scene
};

inline constexpr std::array<SceneInfo, 6> scenes{{
    {"uniform", FOVASIM_SCENE_UNIFORM, 1e5, 0.0, 1e-3},
    {"pattern", FOVASIM_SCENE_PATTERN, 2e6, 0.0, 1e-3},
    {"dark", FOVASIM_SCENE_DARK, 1e6, 50.0, 1e-3},
    {"flood", FOVASIM_SCENE_FLOOD, 2e10, 0.0, 1e-3},
    {"blinking", FOVASIM_SCENE_BLINKING, 1e6, 1e4, 1e-3},
    {"stamp", FOVASIM_SCENE_STAMP, 1e5, 0.0, 1e-3},
}};

std::optional<SceneInfo> scene_named(std::string_view name);

// The control functions of the simulated camera that the program uses.
struct SimControls {
  decltype(&fovasim_set_scene) set_scene;
  decltype(&fovasim_clock_set_manual) clock_set_manual;
  decltype(&fovasim_clock_sleep_us) clock_sleep_us;
  decltype(&fovasim_clock_now_ns) clock_now_ns;
  decltype(&fovasim_set_device_count) set_device_count;
};

class ModuleLibrary {
 public:
  // Opens the module library file; throws a Failure when it cannot be loaded.
  explicit ModuleLibrary(const std::filesystem::path &file);

  // The address of `name` in the library, or null.
  void *symbol(const char *name) const;

  // The simulated camera's controls; empty for another module library.
  const std::optional<SimControls> &sim() const { return sim_; }
  bool simulated() const { return sim_.has_value(); }

 private:
  struct Closer {
    void operator()(void *handle) const;
  };
  std::unique_ptr<void, Closer> handle_;
  std::optional<SimControls> sim_;
};

}  // namespace fova::cli
