// Reading the configuration flash: controller reset and whole-sector reads.
#include <cstdint>

#include "FOVA_SDK.h"
#include "link/bus.h"

using fova::link::Bus;
namespace ep = fova::ep;
namespace geom = fova::geom;
namespace flash_cmd = fova::flash_cmd;

// Reset and idle each need their own update: a staged value stays in the host copy until then, so
// with one update at the end only idle would go out.
void Flash_Reset(okFrontPanel_HANDLE device) {
  const Bus bus(device);
  bus.set_wire_in(ep::flash_command, flash_cmd::reset);
  bus.update_wire_ins();
  bus.set_wire_in(ep::flash_command, flash_cmd::idle);
  bus.update_wire_ins();
}

void Flash_ReadSector(okFrontPanel_HANDLE device, uint16_t sector, uint8_t *destination) {
  if (destination == nullptr) return;
  const Bus bus(device);
  bus.set_wire_in(ep::flash_command, flash_cmd::read);
  bus.set_wire_in(ep::flash_read_param, flash_cmd::read_param);
  // Just the low eight bits select the sector, so 0x102 reads the same one as 0x02.
  bus.set_wire_in(ep::flash_address_hi, sector & 0xFFU);
  bus.update_wire_ins();
  constexpr uint32_t chunks = geom::flash_sector / geom::flash_read_chunk;
  for (uint32_t k = 0; k < chunks; ++k) {
    // Steps the low address word by 4096 per chunk, so k = 3 gives 0x3000; the destination
    // advances by flash_read_chunk, and the two strides must agree.
    bus.set_wire_in(ep::flash_address_lo, k << 12);
    bus.update_wire_ins();
    bus.trigger(ep::trig_flash);
    // The result is not examined: a failed chunk keeps what the buffer held.
    bus.read_pipe(ep::pipe_flash_read, geom::pipe_block, geom::flash_read_chunk,
                  destination + geom::flash_read_chunk * k);
  }
  bus.set_wire_in(ep::flash_command, flash_cmd::idle);
  bus.update_wire_ins();
}
