/*
 * Loads the flavour's simulated module and fills a table of function pointers from it. The first
 * call of sim does the work and later calls return the same table; a missing module or symbol
 * aborts the program.
 */
#include "support/sim.h"

#include "support/flavour.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fova_test {
namespace {

SimApi load() {
  // The slash makes dlopen take this as a path instead of searching the library folders.
  const std::string path = std::string("./") + module_file();
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "tests: cannot load the simulated module %s: %s\n", path.c_str(),
                 dlerror());
    std::abort();
  }
  SimApi api;
#define FOVA_TEST_SIM_RESOLVE(name)                                        \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(library, #name));  \
  if (api.name == nullptr) {                                               \
    std::fprintf(stderr, "tests: the simulated module lacks %s\n", #name); \
    std::abort();                                                          \
  }
  FOVA_TEST_SIM_FUNCTIONS(FOVA_TEST_SIM_RESOLVE)
#undef FOVA_TEST_SIM_RESOLVE
  return api;
}

}  // namespace

const SimApi &sim() {
  static const SimApi api = load();
  return api;
}

}  // namespace fova_test
