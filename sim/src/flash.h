// The module's 4 MiB NOR configuration flash and the flash controller of the
// FPGA designs in front of it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "last_bytes.h"
#include "protocol/endpoints.h"

namespace fovasim {

class Flash {
 public:
  Flash();

  // Back to the factory contents (written through to the kept file).
  void factory();
  std::span<const uint8_t> bytes() const { return data_; }
  // Sets bytes as they are, for test set-up (no NOR rules).
  void write_raw(uint32_t address, std::span<const uint8_t> data);
  // NOR rules: erase sets a sector to 0xFF, program can only clear bits.
  void erase_sector(uint32_t sector);
  void program_page(uint32_t address, std::span<const uint8_t, fova::geom::flash_page> data);

  // Keeps the contents in a file from now on: loads it when it exists (it
  // must hold exactly 4 MiB), writes every change through. Empty: stop.
  // FOVASIM_OK or FOVASIM_E_FILE.
  int keep_in_file(const std::string &path);

 private:
  void persist(uint32_t address, uint32_t length);

  std::vector<uint8_t> data_;
  std::string file_;
};

class FlashController {
 public:
  explicit FlashController(Flash &flash) : flash_(flash) {}

  // The state after a design has been loaded.
  void reset();
  void set_busy_polls(int erase_polls, int program_polls);

  // A wire-in update: the reset command acts when it is on the wire.
  void on_update(uint16_t command);
  // The strobe (trigger 0x40 bit 6) executes the command on the wire-ins.
  // The camera design serves reads only (`writes_allowed` false), so that a
  // camera cannot damage its own calibration.
  void on_strobe(uint16_t command, uint16_t address_lo, uint16_t address_hi, bool writes_allowed);
  // Pipe-in 0x81: the page data of the next program.
  void write_page_data(std::span<const uint8_t> data) { page_.write(data); }

  // Pipe-out 0xA2: bytes made ready by the last read command.
  size_t read_ready() const { return read_data_.size() - read_pos_; }
  void read(std::span<uint8_t> out);

  // Wire-out 0x25: bit 0 busy, bit 1 write-enable latch, as of the last poll.
  uint16_t status() const { return status_; }

 private:
  Flash &flash_;
  LastBytes<fova::geom::flash_page> page_;
  std::vector<uint8_t> read_data_;
  size_t read_pos_ = 0;
  bool write_enabled_ = false;
  // Busy time is counted in status polls rather than time: the host's busy
  // loop polls back to back without waiting.
  int busy_polls_ = 0;
  int erase_polls_ = 20;
  int program_polls_ = 2;
  uint16_t status_ = 0;
};

}  // namespace fovasim
