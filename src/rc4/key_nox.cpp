// The exported key array, a length-prefixed key: byte 0 the key length, then
// the key text, a carriage return, zeros to the end. The text is a build
// setting (FOVA_KEY_NOX_TEXT), handed to this file as its bytes in
// FOVA_KEY_NOX_BYTES so that no character needs escaping on the way.
#include <algorithm>
#include <array>
#include <cstdint>

#include "FOVA_SDK.h"

#ifndef FOVA_KEY_NOX_BYTES
#error "FOVA_KEY_NOX_BYTES must be defined by the build (the key text as byte values)"
#endif

namespace {

constexpr auto key_text = std::to_array<uint8_t>({FOVA_KEY_NOX_BYTES});
constexpr uint8_t carriage_return = 0x0D;
constexpr uint8_t key_length = key_text.size() + 1;

// The build checks the setting already; these catch a hand-made definition.
static_assert(key_text.size() == 73, "the key text has exactly 73 characters");
static_assert(std::all_of(key_text.begin(), key_text.end(),
                          [](uint8_t c) { return c >= 0x20 && c <= 0x7E; }),
              "the key text is printable ASCII");

}  // namespace

const uint8_t key_nox[256] = {key_length, FOVA_KEY_NOX_BYTES, carriage_return};
