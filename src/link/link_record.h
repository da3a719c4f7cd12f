// Ownership of a camera link record while it is being built or torn down.
#pragma once

#include <memory>

#include "FOVA_SDK.h"

namespace fova::link {

// Releases everything a link record holds, whatever stage of construction it
// reached: settings, buffers, calibration tables, the device object, the
// record itself. Null fields are skipped.
void release_link(FOVA_Interface *link) noexcept;

struct LinkDeleter {
  void operator()(FOVA_Interface *link) const noexcept { release_link(link); }
};
using LinkOwner = std::unique_ptr<FOVA_Interface, LinkDeleter>;

}  // namespace fova::link
