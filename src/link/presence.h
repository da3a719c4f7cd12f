// Noticing a module that is gone: unplugged, or its design no longer
// responding. A link has no reconnect, so a module once gone stays gone for
// it, and every later transfer or query on it fails the same way.
#pragma once

#include "FOVA_SDK.h"

namespace fova::link {

// RES_NO_DEVICE, also recorded in link->status, when the module under
// `link` no longer answers; RES_OK while it does. One module call
// (IsFrontPanelEnabled), no wait.
int module_presence(FOVA_Interface *link);

// The result code of a transfer that failed: RES_NO_DEVICE (recorded as
// above) when the module is gone, else RES_TRANSFER_FAILED. The module
// library's own failure codes say nothing of which, and they overlap the
// result codes, so they are never passed on as one.
int transfer_failure(FOVA_Interface *link);

}  // namespace fova::link
