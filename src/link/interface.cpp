// Start-up and release of the camera link.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FOVA_SDK.h"
#include "flavour.h"
#include "link/acquisition_buffer.h"
#include "link/bus.h"
#include "link/link_record.h"
#include "memory.h"
#include "messages/messages.h"

namespace fova::link {
namespace {

void not_enough_memory() { fova::messages::put_line("Not enough memory."); }

// The module library keeps its serial texts short; reserve more than it
// writes and terminate whatever comes back.
constexpr size_t text_bytes = 128;

void list_devices(const ModuleApi &api, okFrontPanel_HANDLE device) {
  const int count = api.GetDeviceCount(device);
  if (count <= 0) return;
  fova::messages::put_line("Connected devices:");
  for (int i = 0; i < count; ++i) {
    // Zero-filled, so a call that writes nothing prints as an empty serial.
    char serial[text_bytes] = {};
    api.GetDeviceListSerial(device, i, serial);
    serial[text_bytes - 1] = '\0';
    fova::messages::printf("%d) %s\n", i + 1, serial);
  }
}

}  // namespace

// Accepts a partly built link: the record starts zero-filled, and freeing a null pointer does
// nothing. The record itself goes last because its fields are read until then.
void release_link(FOVA_Interface *link) noexcept {
  if (link == nullptr) return;
  std::free(link->settings);
  // This pointer lies just past a size header, so passing it straight to free would give the wrong
  // address.
  release_acquisition_buffer(link->data);
  std::free(link->pixel_buffer);
  std::free(link->holdoff_table);
  std::free(link->gate_shift_table);
  std::free(link->gate_width_table);
  if (link->device != nullptr) {
    if (const ModuleApi *api = module_api()) api->Destruct(link->device);
  }
  std::free(link);
}

}  // namespace fova::link

using fova::link::Bus;

// Builds the link in stages under a LinkOwner and gives up ownership only at the end, so a caller
// gets either a fully started link or null. The order matters: the library must be loaded before
// its function table is used, and the device opened before flash and wires are accessed.
FOVA_Interface *FOVA_Interface_constr(const char * /*bitfile: carried, not used*/, int32_t size,
                                      const char *serial) {
  using namespace fova;
  using namespace fova::link;

  LinkOwner link(zeroed<FOVA_Interface>(1).release());
  if (!link) {
    not_enough_memory();
    return nullptr;
  }
  if (!load_module_library(module_library_file)) {
    fova::messages::put_line("DLL could not be loaded.");
    return nullptr;
  }
  const ModuleApi &api = *module_api();
  link->device = api.Construct();
  link->settings = FOVA_Settings_constr();
  if (link->settings == nullptr) {
    not_enough_memory();
    return nullptr;
  }

  link->status = 0;
  char date[32] = {};
  char time[32] = {};
  api.GetVersion(date, time);
  date[31] = time[31] = '\0';
  fova::messages::printf("DLL loaded.  Built: %s  %s\n", date, time);

  // The doubled size must stay a positive 32-bit count.
  if (size <= 0 || size > INT32_MAX / 2) {
    not_enough_memory();
    return nullptr;
  }
  // Widened before use as a byte count: a size of 1000 reserves 2000 bytes, the capacity recorded
  // in the buffer's header.
  link->data = allocate_acquisition_buffer(2 * static_cast<size_t>(size));
  link->pixel_buffer = zeroed<uint8_t[]>(geom::pixel_buffer_bytes).release();
  if (link->data == nullptr || link->pixel_buffer == nullptr) {
    not_enough_memory();
    return nullptr;
  }

  link->status = 0;
  api.LoadDefaultPLLConfiguration(link->device);
  list_devices(api, link->device);

  link->status = FOVA_Interface_InitializeFPGA(link.get(), nullptr, serial);
  // The negative code is lost to the caller, who sees only null; the printed message tells the
  // reason.
  if (link->status < 0) return nullptr;

  const Bus bus(link->device);
  // Comes before the calibration reads below, which use the same flash command wire.
  Flash_Reset(link->device);
  // Staged without an update of its own; the first update inside FOVA_Interface_RamReset sends it.
  bus.set_wire_in(ep::control, 0, ctl::hold);
  FOVA_Interface_RamReset(link.get());
  // Must precede the hold-off programming below, because it can raise settings->holdoff to the
  // lowest index worth using. If entries 0 to 4 lie within 3 ns of entry 0 and entry 5 does not, a
  // setting of 2 becomes 4.
  FOVA_Interface_ReadHoldOffCalibration(link.get());
  FOVA_Interface_ReadGateCalibration(link.get());
  // A link exists only fully started: without its tables it cannot serve
  // the calibration lookups (the reader has said why).
  if (link->holdoff_table == nullptr || link->gate_width_table == nullptr ||
      link->gate_shift_table == nullptr) {
    return nullptr;
  }
  FOVA_Interface_GetFirmwareSerialNumber(link.get());
  bus.trigger(ep::trig_startup);

  // Goes to both ends of the index range before the configured value. Each call waits 300 ms, so
  // these three take about a second of start-up.
  FOVA_Interface_ChangeHoldOff(link.get(), 63);
  FOVA_Interface_ChangeHoldOff(link.get(), 0);
  FOVA_Interface_ChangeHoldOff(link.get(), static_cast<uint16_t>(link->settings->holdoff));
  // The first argument is non-zero, so the gate starts switched off and the two codes are neither
  // sent nor stored.
  FOVA_Interface_SetGate(link.get(), 1, static_cast<int16_t>(link->settings->gate_shift_code),
                         static_cast<int16_t>(link->settings->gate_width_code));
  return link.release();
}

// Opens the device already constructed in link->device and checks it step by step; the first
// failure decides the code. Nothing is released on failure, so the device object stays with the
// link. The result is only returned, and storing it in link->status is up to the caller.
int FOVA_Interface_InitializeFPGA(FOVA_Interface *link, const char * /*bitfile: not used*/,
                                  const char *serial) {
  using namespace fova::link;
  const ModuleApi *api = module_api();
  // The order of the tests matters: link and api are known to be non-null before the call that
  // uses both.
  if (link == nullptr || api == nullptr ||
      api->OpenBySerial(link->device, serial != nullptr ? serial : "") != 0) {
    fova::messages::put_line("The device could not be opened.  Is one connected?");
    return RES_NO_DEVICE;
  }
  // Depends on the build: model 21 passes when FOVA_FLAVOUR_MACOS is 0 and is refused otherwise,
  // while model 13 passes in both.
  if (!fova::board_model_supported(api->GetBoardModel(link->device))) {
    fova::messages::put_line("Unsupported interface.");
    return RES_UNSUPPORTED_INTERFACE;
  }
  fova::messages::put_line("Computer interface connected.");
  api->LoadDefaultPLLConfiguration(link->device);
  char text[text_bytes] = {};
  api->GetSerialNumber(link->device, text);
  text[text_bytes - 1] = '\0';
  fova::messages::printf("Device serial number: %s\n", text);
  char id[text_bytes] = {};
  api->GetDeviceID(link->device, id);
  id[text_bytes - 1] = '\0';
  fova::messages::printf("Device ID string: %s\n", id);
  // An opened device may still not respond, so this is asked separately from the open result.
  if (api->IsFrontPanelEnabled(link->device) == 0) {
    fova::messages::put_line("Interface not working.");
    return RES_DEVICE_NOT_READY;
  }
  fova::messages::put_line("Interface enabled!");
  return RES_OK;
}

// Afterwards the link and the buffers reached through it are gone, so pointers taken from it must
// not be used again; null does nothing.
void FOVA_Interface_destr(FOVA_Interface *link) { fova::link::release_link(link); }
