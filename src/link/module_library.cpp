#include "link/module_library.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace fova::link {
namespace {

// The loaded module library is the one piece of process-wide state of the
// SDK: it is shared by every camera link and never unloaded.
ModuleApi loaded_api{};
std::atomic<void *> loaded_library{nullptr};
std::atomic<const ModuleApi *> current_api{nullptr};
std::mutex load_mutex;

template <typename F>
bool resolve(void *library, const char *symbol, F &slot) {
  void *address = dlsym(library, symbol);
  slot = reinterpret_cast<F>(address);
  return address != nullptr;
}

bool resolve_all(void *library, ModuleApi &api) {
  // Every function is looked up (no short-circuit) so the table is never
  // half-filled by accident of order; the caller discards it on any failure.
  bool found = true;
#define FOVA_MODULE_RESOLVE(type, prefix, name, parameters) \
  found = resolve(library, #prefix #name, api.name) && found;
  FOVA_MODULE_FUNCTIONS(FOVA_MODULE_RESOLVE)
#undef FOVA_MODULE_RESOLVE
  return found;
}

}  // namespace

const ModuleApi *module_api() { return current_api.load(std::memory_order_acquire); }

bool load_module_library(const char *name) {
  if (module_api() != nullptr) return true;
  const std::lock_guard lock(load_mutex);
  if (module_api() != nullptr) return true;
  if (name == nullptr) return false;

  void *library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  ModuleApi api{};
  if (!resolve_all(library, api)) {
    dlclose(library);
    return false;
  }
  // Deliberately never closed: links hold device handles of this library
  // for as long as the process runs.
  loaded_api = api;
  loaded_library.store(library, std::memory_order_release);
  current_api.store(&loaded_api, std::memory_order_release);
  return true;
}

bool module_is_simulated() {
  void *library = loaded_library.load(std::memory_order_acquire);
  // Looked up in the loaded library alone, never in the process at large:
  // a test program may carry the simulator's declarations itself.
  return library != nullptr && dlsym(library, "fovasim_reset") != nullptr;
}

}  // namespace fova::link

extern "C" int okFrontPanelDLL_LoadLib(const char *name) {
  return fova::link::load_module_library(name) ? 1 : 0;
}
