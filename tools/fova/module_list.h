// The modules the module library sees, listed through its own functions.
#pragma once

#include <string>
#include <vector>

#include "sim_module.h"

namespace fova::cli {

// Serial numbers of the modules present; empty when the library lacks the
// listing functions.
std::vector<std::string> list_modules(const ModuleLibrary &library);

}  // namespace fova::cli
