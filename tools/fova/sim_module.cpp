/*
 * Opens a module library and looks up its exports by name. When one of them is fovasim_reset, the
 * constructor gathers five control functions into sim_, or throws if one is lacking. A filled sim_
 * therefore holds no null pointer, and callers need to test only whether it is there.
 */
#include "sim_module.h"

#include <dlfcn.h>

#include <string>

#include "failure.h"

namespace fova::cli {

std::optional<SceneInfo> scene_named(std::string_view name) {
  for (const SceneInfo &scene : scenes) {
    if (scene.name == name) return scene;
  }
  return std::nullopt;
}

void ModuleLibrary::Closer::operator()(void *handle) const { dlclose(handle); }

// RTLD_NOW makes unresolved symbols fail here, where the reason can be reported, and not at a
// later call.
ModuleLibrary::ModuleLibrary(const std::filesystem::path &file)
    : handle_(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (!handle_) {
    const char *why = dlerror();
    throw Failure("cannot load the module library " + file.string() + ": " +
                  (why != nullptr ? why : "unknown reason"));
  }
  // A library without this export is no error: it counts as another module and sim_ stays empty.
  if (symbol("fovasim_reset") == nullptr) return;
  auto *set_scene = reinterpret_cast<decltype(&fovasim_set_scene)>(symbol("fovasim_set_scene"));
  auto *set_manual =
      reinterpret_cast<decltype(&fovasim_clock_set_manual)>(symbol("fovasim_clock_set_manual"));
  auto *sleep_us =
      reinterpret_cast<decltype(&fovasim_clock_sleep_us)>(symbol("fovasim_clock_sleep_us"));
  auto *now_ns = reinterpret_cast<decltype(&fovasim_clock_now_ns)>(symbol("fovasim_clock_now_ns"));
  auto *set_count =
      reinterpret_cast<decltype(&fovasim_set_device_count)>(symbol("fovasim_set_device_count"));
  // handle_ is already built, so this throw also closes the library.
  if (set_scene == nullptr || set_manual == nullptr || sleep_us == nullptr || now_ns == nullptr ||
      set_count == nullptr) {
    throw Failure("the simulated camera module in " + file.parent_path().string() +
                  " lacks its control functions");
  }
  sim_ = SimControls{set_scene, set_manual, sleep_us, now_ns, set_count};
}

void *ModuleLibrary::symbol(const char *name) const { return dlsym(handle_.get(), name); }

}  // namespace fova::cli
