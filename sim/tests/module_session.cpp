/*
 * Drives one module handle through the plain library calls, so tests exercise the simulator the
 * way a client does. Values staged with set reach the module together at update, and the trigger
 * calls that follow act on what was sent before them. An acquisition goes from send_settings
 * through a command word with the hold bit set to the same word with it clear, after which read
 * drains the pipes. The handle lives exactly as long as its Session.
 */
#include "module_session.h"

namespace simtest {

Session::Session(const char *serial)
    : h_(okFrontPanel_Construct()), open_result_(okFrontPanel_OpenBySerial(h_, serial)) {}

Session::~Session() { okFrontPanel_Destruct(h_); }

void Session::set(int endpoint, uint32_t value, uint32_t mask) {
  okFrontPanel_SetWireInValue(h_, endpoint, value, mask);
}

void Session::update() { okFrontPanel_UpdateWireIns(h_); }

uint16_t Session::sample(int endpoint) {
  okFrontPanel_UpdateWireOuts(h_);
  return static_cast<uint16_t>(okFrontPanel_GetWireOutValue(h_, endpoint));
}

int Session::trigger(int bit) { return okFrontPanel_ActivateTriggerIn(h_, ep::trigger, bit); }

long Session::read(int endpoint, int block, long length, uint8_t *data) {
  return okFrontPanel_ReadFromBlockPipeOut(h_, endpoint, block, length, data);
}

std::vector<uint8_t> Session::read_all(int endpoint, int block, long length) {
  std::vector<uint8_t> data(static_cast<size_t>(length));
  // A short or failed read marks the test as failed but does not stop it; the buffer keeps its
  // full length, so callers can still index it.
  EXPECT_EQ(read(endpoint, block, length, data.data()), length);
  return data;
}

long Session::write(int endpoint, int block, std::vector<uint8_t> data) {
  return okFrontPanel_WriteToBlockPipeIn(h_, endpoint, block, static_cast<long>(data.size()),
                                         data.data());
}

void Session::send_settings(const Acquisition &a) {
  // The full 32x32 window with 10 frames gives 10 + 1 + 1 = 12. Totals and frame counts are split
  // into 16-bit halves because set masks with 0xFFFF by default.
  const uint32_t total = a.total_frames();
  set(ep::exposure, a.exposure);
  set(ep::integ_frames, a.integrated);
  set(ep::column_window, (a.col_first + 32) | (a.col_last + 32) << 6);
  set(ep::total_frames_lo, total & 0xFFFF);
  set(ep::total_frames_hi, total >> 16);
  set(ep::frames_lo, a.frames & 0xFFFF);
  set(ep::frames_hi, a.frames >> 16);
  set(ep::row_window, a.row_first | a.row_last << 6);
  set(ep::effective_exposure, (a.exposure * 20U) >> 4);
  set(ep::pixel_count, a.pixels());
  update();
}

void Session::command(uint16_t word) {
  set(ep::control, word, ctl::command_mask);
  update();
}

void Session::start(const Acquisition &a, uint16_t base) {
  send_settings(a);
  command(base | ctl::hold);
  command(base);
}

void Session::ram_reset() {
  set(ep::control, ctl::ram_reset, ctl::ram_reset);
  // Both levels need their own update; staging 1 and then 0 before a single one would send only
  // the 0.
  update();
  set(ep::control, 0, ctl::ram_reset);
  update();
}

void Session::gate_off() {
  set(ep::control, ctl::gate_off, ctl::gate_off);
  update();
}

void Session::gate_width(int width_code) {
  set(ep::control, 0, ctl::gate_off);
  // Widths are sent as a distance from 500, with bit 15 marking those below it: 300 becomes
  // 0x80C8, 500 becomes 0 and 700 becomes 200.
  const uint32_t data = width_code >= 500 ? static_cast<uint32_t>(width_code - 500)
                                          : 0x8000U | static_cast<uint32_t>(500 - width_code);
  set(ep::gate_data, data);
  update();
  trigger(ep::trig_gate_width);
}

void Session::holdoff(uint16_t index) {
  set(ep::holdoff, index);
  update();
  trigger(ep::trig_holdoff);
}

uint32_t Session::memory_level() {
  // One update serves both halves, so they belong to the same sample.
  okFrontPanel_UpdateWireOuts(h_);
  return okFrontPanel_GetWireOutValue(h_, ep::memory_hi) << 16 |
         okFrontPanel_GetWireOutValue(h_, ep::memory_lo);
}

std::vector<uint8_t> Session::read_sector(uint16_t sector) {
  std::vector<uint8_t> data(geom::flash_sector);
  set(ep::flash_command, flash_cmd::read);
  set(ep::flash_read_param, flash_cmd::read_param);
  set(ep::flash_address_hi, sector & 0xFF);
  update();
  for (uint32_t k = 0; k < 16; ++k) {
    set(ep::flash_address_lo, k << 12);
    update();
    trigger(ep::trig_flash);
    read(ep::pipe_flash_read, 1024, geom::flash_read_chunk, data.data() + 4096 * k);
  }
  set(ep::flash_command, flash_cmd::idle);
  update();
  return data;
}

uint32_t stamp_at(const uint8_t *frame) {
  return uint32_t{frame[0]} | uint32_t{frame[1]} << 8 | uint32_t{frame[2]} << 16 |
         uint32_t{frame[3]} << 24;
}

uint16_t value16(const std::vector<uint8_t> &bytes, size_t index) {
  return static_cast<uint16_t>(bytes[2 * index] | bytes[2 * index + 1] << 8);
}

}  // namespace simtest
