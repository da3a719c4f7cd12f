// Transfers of the camera link that the camera operations need in more
// detail than the exported link functions give.
//
// A failed pipe transfer gives the module library's negative result, which
// tells nothing of why; a camera operation that meets one asks
// fova::link::transfer_failure (link/presence.h) whether the module is gone
// or the transfer failed. A memory read that moves nothing (count 0) has no
// transfer to fail, so it asks the module itself and gives RES_NO_DEVICE
// when it is gone: a drain of a camera that is gone never passes for the
// drain of an empty memory.
#pragma once

#include <cstdint>

#include "FOVA_SDK.h"

namespace fova::link {

// FOVA_Interface_ReadNBlocks for a count >= 0, also telling in `arrived` how
// many whole blocks reached the buffer before a failed read, so that a
// caller can keep them.
int read_memory_blocks(FOVA_Interface *link, int32_t count, int32_t &arrived);

// FOVA_Interface_LoadBackgroundData with a result: RES_OK, or RES_NO_DEVICE
// when the upload failed because the module is gone (the sequence is not
// cut short). A failed upload to a module that still answers is not
// reported, as the exported function reports nothing.
int load_background(FOVA_Interface *link);

}  // namespace fova::link
