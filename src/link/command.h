// The command transfer with a result, for the camera operations that must
// know whether the camera took the word.
#pragma once

#include <cstdint>

#include "FOVA_SDK.h"

namespace fova::link {

// FOVA_Interface_SendCommands, giving RES_OK, or RES_NO_DEVICE (recorded in
// link->status instead of the alarms of a sample the module did not
// refresh) when the module refused the transfer and no longer answers.
int send_command(FOVA_Interface *link, uint16_t word);

}  // namespace fova::link
