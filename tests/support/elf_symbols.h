// What the dynamic section of an ELF file tells the loader: the symbols a
// shared library exports and the folders it searches for its libraries.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace fova_test {

// Names of the defined, default-visibility global and weak symbols in the
// dynamic symbol table of the ELF file at `path`. Throws std::runtime_error
// when the file cannot be read or is not a 64-bit ELF shared object.
std::set<std::string> exported_symbols(const std::string &path);

// The entries of the file's DT_RUNPATH and DT_RPATH strings, split at ':'
// with empty entries kept (the loader reads them as the working directory);
// none when it has neither. Throws as exported_symbols does.
std::vector<std::string> search_path_entries(const std::string &path);

}  // namespace fova_test
