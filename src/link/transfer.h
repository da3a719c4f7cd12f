// Transfers of the camera link that the camera operations need in more
// detail than the exported link functions give.
#pragma once

#include <cstdint>

#include "FOVA_SDK.h"

namespace fova::link {

// FOVA_Interface_ReadNBlocks for a count >= 0, also telling in `arrived` how
// many whole blocks reached the buffer before a failed read, so that a
// caller can keep them.
int read_memory_blocks(FOVA_Interface *link, int32_t count, int32_t &arrived);

}  // namespace fova::link
