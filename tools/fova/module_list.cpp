/*
 * Looks up four listing functions by name, constructs a library object, asks it for the serial
 * number at each index and destroys it again.
 */
#include "module_list.h"

#include <array>

namespace fova::cli {
namespace {

// The module library's listing functions, declared as the SDK uses them.
using Construct = void *(*)();
using Destruct = void (*)(void *);
using GetDeviceCount = int (*)(void *);
using GetDeviceListSerial = void (*)(void *, int, char *);

// The cast checks nothing, so F must match the real signature. A null symbol stays null for the
// caller to test.
template <typename F>
F function(const ModuleLibrary &library, const char *name) {
  return reinterpret_cast<F>(library.symbol(name));
}

}  // namespace

std::vector<std::string> list_modules(const ModuleLibrary &library) {
  const auto construct = function<Construct>(library, "okFrontPanel_Construct");
  const auto destruct = function<Destruct>(library, "okFrontPanel_Destruct");
  const auto count = function<GetDeviceCount>(library, "okFrontPanel_GetDeviceCount");
  const auto serial = function<GetDeviceListSerial>(library, "okFrontPanel_GetDeviceListSerial");
  // Tested before construct() runs, so that no object is made that could not be destroyed.
  if (!construct || !destruct || !count || !serial) return {};
  void *handle = construct();
  if (handle == nullptr) return {};
  std::vector<std::string> serials;
  const int n = count(handle);
  for (int i = 0; i < n; ++i) {
    // Zero-filled, so the text is an empty string if nothing is written.
    std::array<char, 64> text{};  // the library fills at most 20 bytes
    serial(handle, i, text.data());
    serials.emplace_back(text.data());
  }
  destruct(handle);
  return serials;
}

}  // namespace fova::cli
