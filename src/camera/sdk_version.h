// The SDK's version, as FOVA_GetVersion gives it and every file the SDK
// describes records it.
#pragma once

namespace fova {

inline constexpr double sdk_version = 3.21;

}  // namespace fova
