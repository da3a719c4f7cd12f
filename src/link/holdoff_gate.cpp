// Camera memory reset, hold-off and gate programming.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FOVA_SDK.h"
#include "link/bus.h"
#include "link/wait.h"
#include "messages/messages.h"

using fova::link::Bus;
using fova::link::wait_ms;
namespace ep = fova::ep;
namespace ctl = fova::ctl;

namespace {

// Also the sole bound on the table lookup in FOVA_Interface_GetHoldOff, so it must stay below the
// number of entries in holdoff_table.
constexpr uint16_t max_holdoff_index = 63;

void invalid_holdoff() { fova::messages::put_line("Invalid hold-off value"); }

// Gate values travel as a sign flag in bit 15 and a 15-bit magnitude.
uint32_t sign_magnitude(bool negative, int32_t magnitude) {
  // For example, -5 becomes 0x8005 and 5 becomes 0x0005; the mask keeps the magnitude out of the
  // sign bit.
  return (negative ? 0x8000U : 0U) | (static_cast<uint32_t>(magnitude) & 0x7FFFU);
}

}  // namespace

void FOVA_Interface_RamReset(FOVA_Interface *link) {
  if (link == nullptr) return;
  const Bus bus(link->device);
  // The mask confines both writes to the reset bit, so the other control bits keep their staged
  // values.
  bus.set_wire_in(ep::control, ctl::ram_reset, ctl::ram_reset);
  bus.update_wire_ins();
  wait_ms(10);
  bus.set_wire_in(ep::control, 0, ctl::ram_reset);
  bus.update_wire_ins();
  wait_ms(500);
}

// Answers from the table loaded at start-up without touching the device; -1 means an index above
// 63 or no table.
int FOVA_Interface_GetHoldOff(FOVA_Interface *link, uint16_t index) {
  if (index > max_holdoff_index) {
    invalid_holdoff();
    return -1;
  }
  if (link == nullptr || link->holdoff_table == nullptr) return -1;
  return link->holdoff_table[index];
}

int FOVA_Interface_GetHoldOff_DTC(FOVA_Interface *link) {
  if (link == nullptr) return 0;
  return Bus(link->device).sample(ep::holdoff_out);
}

// A result of 0 says the sequence was issued, not that the module accepted it. The link's settings
// are left alone, so a caller that wants the index remembered must store it.
int FOVA_Interface_ChangeHoldOff(FOVA_Interface *link, uint16_t index) {
  if (index > max_holdoff_index) {
    invalid_holdoff();
    return -1;
  }
  if (link == nullptr) return -1;
  const Bus bus(link->device);
  bus.set_wire_in(ep::holdoff, index);
  bus.update_wire_ins();
  wait_ms(300);  // the detector settles on the new hold-off
  bus.trigger(ep::trig_holdoff);
  return 0;
}

void FOVA_Interface_SetGate(FOVA_Interface *link, uint16_t off, int16_t shift_code,
                            int16_t width_code) {
  if (link == nullptr) return;
  const Bus bus(link->device);
  // Switching off returns before the codes are looked at, so the settings keep the last codes
  // given with the gate on.
  if (off != 0) {
    bus.set_wire_in(ep::control, ctl::gate_off, ctl::gate_off);
    bus.update_wire_ins();
    wait_ms(100);
    return;
  }
  if (link->settings != nullptr) {
    link->settings->gate_shift_code = shift_code;
    link->settings->gate_width_code = width_code;
  }
  // Only staged here; it goes out with the update that carries the shift value.
  bus.set_wire_in(ep::control, 0, ctl::gate_off);

  bus.set_wire_in(ep::gate_data, sign_magnitude(shift_code < 0, std::abs(int32_t{shift_code})));
  bus.update_wire_ins();
  wait_ms(10);
  // Shift and width share one wire-in, so this trigger must fire before the width replaces the
  // shift there.
  bus.trigger(ep::trig_gate_shift);
  wait_ms(10);

  // The width travels as its offset from the middle code 500.
  const int32_t width_offset = int32_t{width_code} - 500;
  // Width code 480 gives -20 and travels as 0x8014; code 500 gives 0.
  bus.set_wire_in(ep::gate_data, sign_magnitude(width_offset < 0, std::abs(width_offset)));
  bus.update_wire_ins();
  wait_ms(10);
  bus.trigger(ep::trig_gate_width);
  wait_ms(10);
}
