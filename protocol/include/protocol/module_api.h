/* The functions of the module library, the USB host library of the FPGA
   module: the C entry points the SDK resolves by name when it loads the
   library, and the ones the simulated camera module exports. Declared once,
   from what the SDK calls; C and C++ include the same list, so every
   definition of a module library and the SDK's table of the loaded library
   agree on each signature. */
#ifndef FOVA_PROTOCOL_MODULE_API_H
#define FOVA_PROTOCOL_MODULE_API_H

#include <stdint.h>

/* A module library built with hidden visibility still exports exactly these
   functions; a build that must mark them otherwise defines
   FOVA_MODULE_EXPORT before it includes this header. */
#ifndef FOVA_MODULE_EXPORT
#if defined(__GNUC__)
#define FOVA_MODULE_EXPORT __attribute__((visibility("default")))
#else
#define FOVA_MODULE_EXPORT
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Spelled as in FOVA_SDK.h, which declares it too: the handle of an opened
   module. */
typedef void *okFrontPanel_HANDLE;

/* One entry per function: X(return type, prefix, name, parameters), the C
   name being the prefix followed by the name. The SDK's table names each
   function without its prefix. */
#define FOVA_MODULE_FUNCTIONS(X)                                                                \
  X(void, okFrontPanelDLL_, GetVersion, (char *date, char *time))                               \
  X(okFrontPanel_HANDLE, okFrontPanel_, Construct, (void))                                      \
  X(void, okFrontPanel_, Destruct, (okFrontPanel_HANDLE h))                                     \
  X(int, okFrontPanel_, GetDeviceCount, (okFrontPanel_HANDLE h))                                \
  X(void, okFrontPanel_, GetDeviceListSerial, (okFrontPanel_HANDLE h, int index, char *serial)) \
  X(int, okFrontPanel_, OpenBySerial, (okFrontPanel_HANDLE h, const char *serial))              \
  X(int, okFrontPanel_, GetBoardModel, (okFrontPanel_HANDLE h))                                 \
  X(void, okFrontPanel_, GetSerialNumber, (okFrontPanel_HANDLE h, char *text))                  \
  X(void, okFrontPanel_, GetDeviceID, (okFrontPanel_HANDLE h, char *text))                      \
  X(int, okFrontPanel_, GetDeviceMajorVersion, (okFrontPanel_HANDLE h))                         \
  X(int, okFrontPanel_, GetDeviceMinorVersion, (okFrontPanel_HANDLE h))                         \
  X(int, okFrontPanel_, LoadDefaultPLLConfiguration, (okFrontPanel_HANDLE h))                   \
  X(int, okFrontPanel_, IsFrontPanelEnabled, (okFrontPanel_HANDLE h))                           \
  X(int, okFrontPanel_, ConfigureFPGA, (okFrontPanel_HANDLE h, const char *file))               \
  X(int, okFrontPanel_, SetWireInValue,                                                         \
    (okFrontPanel_HANDLE h, int ep, uint32_t value, uint32_t mask))                             \
  X(void, okFrontPanel_, UpdateWireIns, (okFrontPanel_HANDLE h))                                \
  X(void, okFrontPanel_, UpdateWireOuts, (okFrontPanel_HANDLE h))                               \
  X(uint32_t, okFrontPanel_, GetWireOutValue, (okFrontPanel_HANDLE h, int ep))                  \
  X(int, okFrontPanel_, ActivateTriggerIn, (okFrontPanel_HANDLE h, int ep, int bit))            \
  X(long, okFrontPanel_, WriteToBlockPipeIn,                                                    \
    (okFrontPanel_HANDLE h, int ep, int block, long length, unsigned char *data))               \
  X(long, okFrontPanel_, ReadFromBlockPipeOut,                                                  \
    (okFrontPanel_HANDLE h, int ep, int block, long length, unsigned char *data))

#define FOVA_MODULE_DECLARE(type, prefix, name, parameters) \
  FOVA_MODULE_EXPORT type prefix##name parameters;
FOVA_MODULE_FUNCTIONS(FOVA_MODULE_DECLARE)
#undef FOVA_MODULE_DECLARE

#ifdef __cplusplus
}
#endif

#endif /* FOVA_PROTOCOL_MODULE_API_H */
