// Which flavour of the SDK this test program was linked against. The test
// sources are compiled once and linked once per flavour; only the small unit
// behind this header is compiled per flavour.
#pragma once

namespace fova_test {

// True in the macOS flavour (libFOVA_SDK), false in the Linux one (libFOVA).
bool macos_flavour();
// The flavour's shared library file, as built.
const char *library_file();
// The module-library file name the flavour loads from the working directory.
const char *module_file();
// A module library lacking one function, for the loader's tests.
const char *incomplete_module_file();

}  // namespace fova_test
