// Maintenance access to the configuration flash: the connection that loads
// the flash-access design, sector erase, page program and byte-range moves.
// Only the flash-access design executes erase and program commands; the
// camera design serves reads alone.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

#include "FOVA_SDK.h"
#include "flavour.h"
#include "link/bus.h"
#include "link/module_library.h"
#include "memory.h"
#include "messages/messages.h"

namespace {

using fova::link::Bus;
using fova::link::ModuleApi;
namespace ep = fova::ep;
namespace geom = fova::geom;
namespace flash_cmd = fova::flash_cmd;

constexpr const char *flash_design_file = "accessflash.bit";
// The flash-access design exists for this board only, in both flavours.
constexpr int flash_board_model = 13;
constexpr uint32_t pages_per_sector = geom::flash_sector / geom::flash_page;

// Connection results.
constexpr intptr_t not_loaded = -1;
constexpr intptr_t no_device = -2;
constexpr intptr_t unsupported_board = -3;
constexpr intptr_t configuration_failed = -4;
constexpr intptr_t not_answering = -5;

// The sectors a range touches, from the sector of its first byte to that of
// its last; none for an empty range. The last byte is found in 64 bits, so
// that a length near 4 GiB is refused instead of wrapping to a small count.
constexpr uint32_t sectors_touched(uint32_t offset, uint32_t length) {
  if (length == 0) return 0;
  const uint64_t last_byte = uint64_t{offset} + length - 1;
  return static_cast<uint32_t>(last_byte / geom::flash_sector + 1);
}

void execute(const Bus &bus, uint16_t command) {
  bus.set_wire_in(ep::flash_command, command);
  bus.update_wire_ins();
  bus.trigger(ep::trig_flash);
}

void set_idle(const Bus &bus) {
  bus.set_wire_in(ep::flash_command, flash_cmd::idle);
  bus.update_wire_ins();
}

// The status register is only fresh after a read-status strobe, so the
// strobe goes out at least once even when the flash is already idle. No time
// limit: giving up would leave a sector half erased or a page half written.
void wait_while_busy(const Bus &bus) {
  bus.set_wire_in(ep::flash_command, flash_cmd::read_status);
  bus.update_wire_ins();
  do {
    bus.trigger(ep::trig_flash);
  } while ((bus.sample(ep::flash_status) & flash_cmd::busy) != 0);
}

struct DeviceReleaser {
  const ModuleApi *api;
  void operator()(okFrontPanel_HANDLE device) const { api->Destruct(device); }
};
using DeviceOwner = std::unique_ptr<std::remove_pointer_t<okFrontPanel_HANDLE>, DeviceReleaser>;

// The module library writes its texts into buffers it does not size; reserve
// more than it writes and terminate whatever comes back.
constexpr size_t text_bytes = 128;

template <typename Query>
void print_text(const char *format, Query query) {
  std::array<char, text_bytes> text{};
  query(text.data());
  text.back() = '\0';
  fova::messages::printf(format, text.data());
}

}  // namespace

void Flash_EraseSector(okFrontPanel_HANDLE device, uint16_t sector) {
  const Bus bus(device);
  execute(bus, flash_cmd::write_enable);
  // The erase takes its sector from the high address word alone.
  bus.set_wire_in(ep::flash_address_hi, sector);
  execute(bus, flash_cmd::sector_erase);
  wait_while_busy(bus);
  set_idle(bus);
}

void Flash_WritePage(okFrontPanel_HANDLE device, uint32_t page, const uint8_t *source) {
  if (source == nullptr) return;
  const Bus bus(device);
  execute(bus, flash_cmd::write_enable);
  bus.write_pipe(ep::pipe_flash_page, geom::flash_page, geom::flash_page, source);
  bus.set_wire_in(ep::flash_address_lo, static_cast<uint16_t>(page << 8));
  bus.set_wire_in(ep::flash_address_hi, static_cast<uint16_t>(page >> 8));
  execute(bus, flash_cmd::page_program);
  wait_while_busy(bus);
  set_idle(bus);
}

int Flash_ReadNBytes(okFrontPanel_HANDLE device, uint32_t address, uint32_t length,
                     uint8_t *destination) {
  const uint32_t sector = address >> 16;
  const uint32_t offset = address & 0xFFFFU;
  const uint32_t sectors = sectors_touched(offset, length);
  if (sectors > geom::flash_sectors) return -1;
  if (sector > geom::flash_sectors) return -2;
  if (sector + sectors > geom::flash_sectors) return -3;
  if (sectors == 0 || destination == nullptr) return -4;

  auto scratch = fova::zeroed<uint8_t[]>(geom::flash_sector);
  if (!scratch) return -4;  // nothing read, as for an empty range
  uint32_t wanted = length;
  // An unaligned start copies from exactly the byte addressed.
  uint32_t from = offset;
  for (uint32_t s = sector; s < sector + sectors; ++s) {
    Flash_ReadSector(device, static_cast<uint16_t>(s), scratch.get());
    const uint32_t n = std::min(wanted, geom::flash_sector - from);
    std::memcpy(destination, scratch.get() + from, n);
    destination += n;
    wanted -= n;
    from = 0;
  }
  return 0;
}

int Flash_WriteNBytes(okFrontPanel_HANDLE device, uint16_t sector, uint32_t length,
                      const uint8_t *source) {
  const uint32_t sectors = sectors_touched(0, length);
  if (uint32_t{sector} + sectors > geom::flash_sectors) return -1;
  if (length == 0) return 0;
  if (source == nullptr) return -1;

  for (uint32_t s = sector; s < sector + sectors; ++s) {
    Flash_EraseSector(device, static_cast<uint16_t>(s));
  }
  uint32_t page = uint32_t{sector} * pages_per_sector;
  uint32_t remaining = length;
  while (remaining > geom::flash_page) {
    Flash_WritePage(device, page, source);
    source += geom::flash_page;
    remaining -= geom::flash_page;
    ++page;
  }
  // The last page, padded with zeros; the rest of its sector stays erased.
  std::array<uint8_t, geom::flash_page> last{};
  std::memcpy(last.data(), source, remaining);
  Flash_WritePage(device, page, last.data());
  return 0;
}

intptr_t ConnectToOk() {
  // The flavour's own module file: a process that has not opened a camera
  // yet must still be able to load it.
  if (!fova::link::load_module_library(fova::module_library_file)) {
    fova::messages::put_line("DLL could not be loaded.");
    return not_loaded;
  }
  const ModuleApi &api = *fova::link::module_api();
  std::array<char, 32> date{};
  std::array<char, 32> time{};
  api.GetVersion(date.data(), time.data());
  date.back() = time.back() = '\0';
  fova::messages::printf("DLL loaded.  Built: %s  %s\n", date.data(), time.data());

  // A refused connection releases its device object; the caller gets only a
  // code then.
  DeviceOwner device(api.Construct(), DeviceReleaser{&api});
  api.LoadDefaultPLLConfiguration(device.get());
  if (api.OpenBySerial(device.get(), "") != 0) {
    fova::messages::put_line("The device could not be opened.  Is one connected?");
    return no_device;
  }
  if (api.GetBoardModel(device.get()) != flash_board_model) {
    fova::messages::put_line("Unsupported interface.");
    return unsupported_board;
  }
  fova::messages::put_line("Computer interface connected.");
  api.LoadDefaultPLLConfiguration(device.get());
  const int major = api.GetDeviceMajorVersion(device.get());
  const int minor = api.GetDeviceMinorVersion(device.get());
  fova::messages::printf("Device firmware version: %d.%d\n", major, minor);
  print_text("Device serial number: %s\n",
             [&](char *text) { api.GetSerialNumber(device.get(), text); });
  print_text("Device ID string: %s\n", [&](char *text) { api.GetDeviceID(device.get(), text); });

  if (api.ConfigureFPGA(device.get(), flash_design_file) != 0) {
    fova::messages::printf("Configuration failed: %s\n", flash_design_file);
    return configuration_failed;
  }
  if (api.IsFrontPanelEnabled(device.get()) == 0) {
    fova::messages::put_line("Interface not working.");
    return not_answering;
  }
  fova::messages::put_line("Interface enabled!");
  return reinterpret_cast<intptr_t>(device.release());
}

void CloseOKConnection(okFrontPanel_HANDLE device) {
  if (device == nullptr) return;
  if (const ModuleApi *api = fova::link::module_api()) api->Destruct(device);
}
