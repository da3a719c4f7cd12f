// The live-mode sequences without the checks and messages of the exported
// operations, for the acquisitions' own use: the stop of a continuous
// acquisition ends the recording with live mode on, then off, whatever the
// refusals of FOVA_Set_Live_Mode_ON and _OFF during a stream.
#pragma once

#include "FOVA_SDK.h"

namespace fova {

// Each builds its command word (programming the gate), sends it and sets
// live_mode; RES_OK, or RES_NO_DEVICE, live_mode unchanged, as soon as the
// camera no longer answers. The camera must have a link.
int live_on(FOVA_Camera &camera);
int live_off(FOVA_Camera &camera);

}  // namespace fova
