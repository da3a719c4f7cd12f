/*
 * Answers from macros set when this unit is compiled, so callers need no flavour conditionals of
 * their own.
 */
#include "support/flavour.h"

#include <string_view>

namespace fova_test {

bool macos_flavour() { return std::string_view(FOVA_TEST_FLAVOUR) == "macos"; }
const char *library_file() { return FOVA_LIBRARY_FILE; }
const char *module_file() { return FOVA_MODULE_FILE; }
const char *incomplete_module_file() { return FOVA_INCOMPLETE_MODULE; }

}  // namespace fova_test
