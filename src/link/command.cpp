// The command transfer (all settings plus the command word) and the queries
// on the status word and the memory counter.
#include <cstdint>

#include "link/command.h"

#include "FOVA_SDK.h"
#include "link/bus.h"
#include "link/presence.h"
#include "link/wait.h"

using fova::link::Bus;
using fova::link::wait_ms;
namespace ep = fova::ep;
namespace ctl = fova::ctl;
namespace st = fova::st;

namespace {

// Signed 32-bit arithmetic that wraps like the camera's registers instead of
// overflowing (settings are plain record fields a client may fill freely).
int32_t wrap32(int64_t value) { return static_cast<int32_t>(value); }

uint16_t sample_status(const Bus &bus) { return bus.sample(ep::status); }

}  // namespace

int fova::link::send_command(FOVA_Interface *link, uint16_t word) {
  if (link == nullptr || link->settings == nullptr) return RES_OK;
  FOVA_Settings &s = *link->settings;
  s.n_pixels =
      wrap32((int64_t{s.row_last} - s.row_first + 1) * (int64_t{s.col_last} - s.col_first + 1));
  // An empty or inverted sub-array has no frame size to send (and would
  // divide by zero below); the camera keeps its previous settings.
  if (s.n_pixels < 1) return RES_OK;
  // Extra frames recorded beyond the request: the snap read takes
  // geom::snap_tail bytes more than its payload.
  const int32_t surplus = int32_t{fova::geom::snap_tail} / s.n_pixels + 1;
  const int32_t effective_exposure =
      s.gate_mode == 0 ? s.exposure : wrap32(int64_t{s.exposure} * s.gate_width_percent / 100);
  const int32_t total_frames = wrap32(int64_t{s.n_frames} + surplus);

  const Bus bus(link->device);
  // The wire-in results are the only word the module gives on this path.
  bool refused = false;
  const auto set = [&](int endpoint, int32_t value, uint32_t mask = 0xFFFF) {
    refused = bus.set_wire_in(endpoint, static_cast<uint32_t>(value), mask) < 0 || refused;
  };
  set(ep::exposure, s.exposure);
  set(ep::integ_frames, s.n_integ_frames);
  set(ep::column_window, (s.col_first + 32) | ((s.col_last + 32) << 6));
  set(ep::total_frames_lo, total_frames);
  set(ep::total_frames_hi, total_frames >> 16);
  set(ep::frames_lo, s.n_frames);
  set(ep::frames_hi, s.n_frames >> 16);
  set(ep::row_window, s.row_first | (s.row_last << 6));
  set(ep::effective_exposure, wrap32(int64_t{effective_exposure} * 20) >> 4);
  set(ep::pixel_count, s.n_pixels);
  bus.update_wire_ins();
  wait_ms(10);

  set(ep::control, word, ctl::command_mask);
  bus.update_wire_ins();
  wait_ms(100);

  const uint16_t status = sample_status(bus);
  if (refused && module_presence(link) != RES_OK) return RES_NO_DEVICE;
  if (status & st::fault0) link->status = RES_FIRMWARE_MISMATCH;
  if (status & st::fault1) link->status = RES_LOW_POWER;
  return RES_OK;
}

void FOVA_Interface_SendCommands(FOVA_Interface *link, uint16_t word) {
  fova::link::send_command(link, word);
}

int FOVA_Interface_16BitEnabled(FOVA_Interface *link) {
  if (link == nullptr) return 0;
  return (sample_status(Bus(link->device)) & st::depth16) ? 1 : 0;
}

int FOVA_Interface_UpdateTriggerState(FOVA_Interface *link) {
  if (link == nullptr) return 0;
  return (sample_status(Bus(link->device)) & st::triggered) ? 1 : 0;
}

int32_t FOVA_Interface_CheckMemoryState(FOVA_Interface *link) {
  if (link == nullptr) return 0;
  const Bus bus(link->device);
  bus.update_wire_outs();
  const uint32_t bytes =
      (uint32_t{bus.wire_out(ep::memory_hi)} << 16) + bus.wire_out(ep::memory_lo);
  return static_cast<int32_t>(bytes);
}

void FOVA_Interface_QRNSendCommands(FOVA_Interface *link, uint16_t word) {
  if (link == nullptr) return;
  const Bus bus(link->device);
  bus.set_wire_in(ep::gate_data, word);
  bus.update_wire_ins();
}
