// The symbols a shared library exports, read from its dynamic symbol table.
#pragma once

#include <set>
#include <string>

namespace fova_test {

// Names of the defined, default-visibility global and weak symbols in the
// dynamic symbol table of the ELF file at `path`. Throws std::runtime_error
// when the file cannot be read or is not a 64-bit ELF shared object.
std::set<std::string> exported_symbols(const std::string &path);

}  // namespace fova_test
