// SDK functions that may be missing from the library the program runs with
// (the analysis, self-calibration and stream-correlation units came last). They are referenced
// weakly: the program starts without them and says so when one is needed.
#pragma once

#include "FOVA_SDK.h"

#pragma weak FOVA_Average_Img
#pragma weak FOVA_StDev_Img
#pragma weak FOVA_Correlation_Img
#pragma weak FOVA_Save_Correlation_Img
#pragma weak FOVA_Calibrate_DeadTime
#pragma weak FOVA_Calibrate_Gate
#pragma weak FOVA_StreamCorr_Constr
#pragma weak FOVA_StreamCorr_Destr
#pragma weak FOVA_StreamCorr_Feed
#pragma weak FOVA_StreamCorr_Curves
#pragma weak FOVA_StreamCorr_Frames

namespace fova::cli {

// Throws a Failure when `function` is missing from the loaded SDK.
void require_sdk_function(bool present, const char *name);

#define FOVA_REQUIRE(function) ::fova::cli::require_sdk_function(&function != nullptr, #function)

}  // namespace fova::cli
