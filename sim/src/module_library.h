// The module-library functions the simulated module exports: the C entry
// points a host program resolves by name when it loads the module library.
// Declared here, from what the SDK calls, with their own export macro; the
// rest of the simulated module stays hidden.
#pragma once

#include <cstdint>

#if defined(_WIN32)
// The C linkage in both macros keeps the names unmangled, which the lookup by name depends on.
#define FOVASIM_MODULE_API extern "C" __declspec(dllexport)
#else
// Default visibility keeps these symbols exported even when the rest of the library is built
// hidden.
#define FOVASIM_MODULE_API extern "C" __attribute__((visibility("default")))
#endif

typedef void *okFrontPanel_HANDLE;

FOVASIM_MODULE_API void okFrontPanelDLL_GetVersion(char *date, char *time);
FOVASIM_MODULE_API okFrontPanel_HANDLE okFrontPanel_Construct(void);
// An unknown handle is ignored.
FOVASIM_MODULE_API void okFrontPanel_Destruct(okFrontPanel_HANDLE h);
FOVASIM_MODULE_API int okFrontPanel_GetDeviceCount(okFrontPanel_HANDLE h);
// No buffer length is passed, so `serial` needs room for the text and its terminating zero; a null
// buffer is skipped.
FOVASIM_MODULE_API void okFrontPanel_GetDeviceListSerial(okFrontPanel_HANDLE h, int index,
                                                         char *serial);
// A null or empty serial picks the first module. Opening clears the handle's wire values and
// samples and boots the module, so set wires afterwards.
FOVASIM_MODULE_API int okFrontPanel_OpenBySerial(okFrontPanel_HANDLE h, const char *serial);
FOVASIM_MODULE_API int okFrontPanel_GetBoardModel(okFrontPanel_HANDLE h);
FOVASIM_MODULE_API void okFrontPanel_GetSerialNumber(okFrontPanel_HANDLE h, char *text);
FOVASIM_MODULE_API void okFrontPanel_GetDeviceID(okFrontPanel_HANDLE h, char *text);
FOVASIM_MODULE_API int okFrontPanel_GetDeviceMajorVersion(okFrontPanel_HANDLE h);
FOVASIM_MODULE_API int okFrontPanel_GetDeviceMinorVersion(okFrontPanel_HANDLE h);
FOVASIM_MODULE_API int okFrontPanel_LoadDefaultPLLConfiguration(okFrontPanel_HANDLE h);
FOVASIM_MODULE_API int okFrontPanel_IsFrontPanelEnabled(okFrontPanel_HANDLE h);
FOVASIM_MODULE_API int okFrontPanel_ConfigureFPGA(okFrontPanel_HANDLE h, const char *file);
// Changes just the handle's own copy, which reaches the module with UpdateWireIns. With 0x00F0
// held, value 0x0005 and mask 0x000F give 0x00F5.
FOVASIM_MODULE_API int okFrontPanel_SetWireInValue(okFrontPanel_HANDLE h, int ep, uint32_t value,
                                                   uint32_t mask);
FOVASIM_MODULE_API void okFrontPanel_UpdateWireIns(okFrontPanel_HANDLE h);
FOVASIM_MODULE_API void okFrontPanel_UpdateWireOuts(okFrontPanel_HANDLE h);
// Returns the sample taken by the last UpdateWireOuts, so call that first for a fresh value.
FOVASIM_MODULE_API uint32_t okFrontPanel_GetWireOutValue(okFrontPanel_HANDLE h, int ep);
FOVASIM_MODULE_API int okFrontPanel_ActivateTriggerIn(okFrontPanel_HANDLE h, int ep, int bit);
FOVASIM_MODULE_API long okFrontPanel_WriteToBlockPipeIn(okFrontPanel_HANDLE h, int ep, int block,
                                                        long length, unsigned char *data);
// Returns `length` or an error code. It can block: the lab lock is released while it waits, so
// other calls may close the handle or unplug the module meanwhile.
FOVASIM_MODULE_API long okFrontPanel_ReadFromBlockPipeOut(okFrontPanel_HANDLE h, int ep, int block,
                                                          long length, unsigned char *data);
