// The module library: the USB host library of the FPGA module, loaded at run
// time. The SDK reaches the camera only through the functions in this table.
#pragma once

#include "protocol/module_api.h"

namespace fova::link {

// One entry per function of the module library, named without its prefix
// and resolved by name when the library is loaded.
struct ModuleApi {
#define FOVA_MODULE_ENTRY(type, prefix, name, parameters) decltype(&prefix##name) name;
  FOVA_MODULE_FUNCTIONS(FOVA_MODULE_ENTRY)
#undef FOVA_MODULE_ENTRY
};

// The table of the loaded module library, or null while none is loaded.
const ModuleApi *module_api();

// Loads the module library from `name` (a file name as dlopen takes it) and
// resolves every function of the table. Once one load has succeeded, every
// later call succeeds at once whatever the name: the library stays loaded for
// the life of the process. A missing file and a library that lacks any of the
// functions fail alike. Thread-safe.
bool load_module_library(const char *name);

// Whether the loaded module library is the simulated camera module: true
// only when the library itself carries the simulator's own control
// interface; false for any other library, and while none is loaded.
bool module_is_simulated();

}  // namespace fova::link

// The module library's customary loader entry point, kept inside the SDK
// (it is not exported): non-zero once the library is loaded.
extern "C" int okFrontPanelDLL_LoadLib(const char *name);
