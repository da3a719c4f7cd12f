// The module library: the USB host library of the FPGA module, loaded at run
// time. The SDK reaches the camera only through the functions in this table.
#pragma once

#include <cstdint>

#include "FOVA_SDK.h"

namespace fova::link {

// One entry per function the SDK needs, resolved by name when the library is
// loaded. The names are those the module library exports.
struct ModuleApi {
  void (*GetVersion)(char *date, char *time);
  okFrontPanel_HANDLE (*Construct)();
  void (*Destruct)(okFrontPanel_HANDLE);
  int (*GetDeviceCount)(okFrontPanel_HANDLE);
  void (*GetDeviceListSerial)(okFrontPanel_HANDLE, int index, char *serial);
  int (*OpenBySerial)(okFrontPanel_HANDLE, const char *serial);
  int (*GetBoardModel)(okFrontPanel_HANDLE);
  void (*GetSerialNumber)(okFrontPanel_HANDLE, char *text);
  void (*GetDeviceID)(okFrontPanel_HANDLE, char *text);
  int (*GetDeviceMajorVersion)(okFrontPanel_HANDLE);
  int (*GetDeviceMinorVersion)(okFrontPanel_HANDLE);
  int (*LoadDefaultPLLConfiguration)(okFrontPanel_HANDLE);
  int (*IsFrontPanelEnabled)(okFrontPanel_HANDLE);
  int (*ConfigureFPGA)(okFrontPanel_HANDLE, const char *file);
  int (*SetWireInValue)(okFrontPanel_HANDLE, int ep, uint32_t value, uint32_t mask);
  void (*UpdateWireIns)(okFrontPanel_HANDLE);
  void (*UpdateWireOuts)(okFrontPanel_HANDLE);
  uint32_t (*GetWireOutValue)(okFrontPanel_HANDLE, int ep);
  int (*ActivateTriggerIn)(okFrontPanel_HANDLE, int ep, int bit);
  long (*WriteToBlockPipeIn)(okFrontPanel_HANDLE, int ep, int block, long length,
                             unsigned char *data);
  long (*ReadFromBlockPipeOut)(okFrontPanel_HANDLE, int ep, int block, long length,
                               unsigned char *data);
};

// The table of the loaded module library, or null while none is loaded.
const ModuleApi *module_api();

// Loads the module library from `name` (a file name as dlopen takes it) and
// resolves every function of the table. Once one load has succeeded, every
// later call succeeds at once whatever the name: the library stays loaded for
// the life of the process. A missing file and a library that lacks any of the
// functions fail alike. Thread-safe.
bool load_module_library(const char *name);

}  // namespace fova::link

// The module library's customary loader entry point, kept inside the SDK
// (it is not exported): non-zero once the library is loaded.
extern "C" int okFrontPanelDLL_LoadLib(const char *name);
