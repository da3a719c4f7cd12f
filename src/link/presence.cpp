/*
 * Turns one liveness query into a result code, which also decides how a failed transfer is
 * reported.
 */
#include "link/presence.h"

#include "link/bus.h"

namespace fova::link {

int module_presence(FOVA_Interface *link) {
  if (link == nullptr) return RES_NO_DEVICE;
  if (Bus(link->device).answers()) return RES_OK;
  // Only a loss is recorded; while the module answers, the earlier status stays.
  link->status = RES_NO_DEVICE;
  return RES_NO_DEVICE;
}

int transfer_failure(FOVA_Interface *link) {
  return module_presence(link) == RES_NO_DEVICE ? RES_NO_DEVICE : RES_TRANSFER_FAILED;
}

}  // namespace fova::link
