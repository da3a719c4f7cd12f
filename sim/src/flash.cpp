/*
 * Keeps the flash contents in memory, copies changes to a file if one is set, and carries out the
 * controller's commands. Programming a page takes the page data by pipe, a write-enable strobe and
 * a program strobe, in an order where the latch is set last before the program. A read strobe
 * fills a buffer that read then drains. Busy time runs down only as the host strobes status polls.
 */
#include "flash.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "factory_calibration.h"
#include "fovasim.h"

namespace fovasim {
namespace {

namespace geom = fova::geom;
namespace cmd = fova::flash_cmd;

constexpr uint16_t status_busy = 0x0001;
constexpr uint16_t status_write_enabled = 0x0002;

// Addresses arrive with 24 bits, more than 4 MiB needs: 0x412345 becomes 0x012345.
uint32_t wrap(uint32_t address) { return address % geom::flash_size; }

}  // namespace

Flash::Flash() : data_(geom::flash_size) { factory::write_factory_flash(data_); }

void Flash::factory() {
  factory::write_factory_flash(data_);
  persist(0, geom::flash_size);
}

// The range must lie inside the flash; unlike strobed addresses it is not wrapped.
void Flash::write_raw(uint32_t address, std::span<const uint8_t> data) {
  std::copy(data.begin(), data.end(), data_.begin() + address);
  persist(address, static_cast<uint32_t>(data.size()));
}

void Flash::erase_sector(uint32_t sector) {
  const uint32_t start = (sector % geom::flash_sectors) * geom::flash_sector;
  std::fill_n(data_.begin() + start, geom::flash_sector, uint8_t{0xFF});
  persist(start, geom::flash_sector);
}

void Flash::program_page(uint32_t address, std::span<const uint8_t, geom::flash_page> data) {
  // Bytes past the end of the page wrap to its start, as on the chip.
  const uint32_t page = wrap(address) & ~(geom::flash_page - 1);
  for (uint32_t i = 0; i < geom::flash_page; ++i) {
    const uint32_t at = page + ((address + i) & (geom::flash_page - 1));
    // Programming can only clear bits: 0xF0 programmed with 0x3C leaves 0x30. Getting ones back
    // takes a sector erase.
    data_[at] &= data[i];
  }
  persist(page, geom::flash_page);
}

int Flash::keep_in_file(const std::string &path) {
  // Dropped first, so any failure below ends with no file kept. The contents in memory also
  // survive a failed load, since the file is read into a separate buffer.
  file_.clear();
  if (path.empty()) return FOVASIM_OK;
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    if (std::filesystem::file_size(path, ec) != geom::flash_size || ec) return FOVASIM_E_FILE;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> loaded(geom::flash_size);
    if (!in.read(reinterpret_cast<char *>(loaded.data()), geom::flash_size)) return FOVASIM_E_FILE;
    data_ = std::move(loaded);
  } else {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.write(reinterpret_cast<const char *>(data_.data()), geom::flash_size)) {
      return FOVASIM_E_FILE;
    }
  }
  file_ = path;
  return FOVASIM_OK;
}

void Flash::persist(uint32_t address, uint32_t length) {
  if (file_.empty() || length == 0) return;
  // Written through at once: the contents survive a crash of the host
  // program as a real flash would.
  std::fstream out(file_, std::ios::binary | std::ios::in | std::ios::out);
  // Opening for both input and output keeps the bytes around the change but fails if the file is
  // gone. It is then created anew, and everything must be written, not just the changed range.
  if (!out) {
    out.open(file_, std::ios::binary | std::ios::out | std::ios::trunc);
    address = 0;
    length = geom::flash_size;
  }
  out.seekp(address);
  out.write(reinterpret_cast<const char *>(data_.data() + address), length);
}

// Also drops the latch and the page data, so both must be sent again after a reset. The flash
// contents and the configured poll counts stay.
void FlashController::reset() {
  read_data_.clear();
  read_pos_ = 0;
  write_enabled_ = false;
  busy_polls_ = 0;
  status_ = 0;
  page_.clear();
}

void FlashController::set_busy_polls(int erase_polls, int program_polls) {
  erase_polls_ = erase_polls;
  program_polls_ = program_polls;
}

void FlashController::on_update(uint16_t command) {
  if (command == cmd::reset) reset();
}

void FlashController::on_strobe(uint16_t command, uint16_t address_lo, uint16_t address_hi,
                                bool writes_allowed) {
  const uint32_t address = wrap((uint32_t{address_hi} & 0xFF) << 16 | address_lo);
  switch (command) {
    case cmd::read: {
      const auto bytes = flash_.bytes();
      read_data_.resize(geom::flash_read_chunk);
      for (uint32_t i = 0; i < geom::flash_read_chunk; ++i) {
        read_data_[i] = bytes[wrap(address + i)];
      }
      // A new read replaces whatever was left unread of the one before.
      read_pos_ = 0;
      return;
    }
    case cmd::read_status:
      if (!writes_allowed) return;
      // The status is taken before the countdown: with two busy polls set, two polls report busy
      // and the third reports idle.
      status_ = static_cast<uint16_t>((busy_polls_ > 0 ? status_busy : 0) |
                                      (write_enabled_ ? status_write_enabled : 0));
      if (busy_polls_ > 0) --busy_polls_;
      return;
    case cmd::write_enable:
      if (writes_allowed && busy_polls_ == 0) write_enabled_ = true;
      return;
    case cmd::sector_erase:
      // Without the latch, or while busy, the command is dropped silently. A successful erase or
      // program uses the latch up, so each one needs its own write enable.
      if (!writes_allowed || !write_enabled_ || busy_polls_ > 0) return;
      // The sector number is the low byte of the high address word; the low address word plays no
      // part.
      flash_.erase_sector(address_hi & 0xFF);
      write_enabled_ = false;
      busy_polls_ = erase_polls_;
      return;
    case cmd::page_program:
      if (!writes_allowed || !write_enabled_ || busy_polls_ > 0) return;
      flash_.program_page(address, page_.bytes());
      write_enabled_ = false;
      busy_polls_ = program_polls_;
      return;
    default:
      return;
  }
}

void FlashController::read(std::span<uint8_t> out) {
  const size_t n = std::min(out.size(), read_ready());
  std::copy_n(read_data_.begin() + static_cast<std::ptrdiff_t>(read_pos_), n, out.begin());
  read_pos_ += n;
}

}  // namespace fovasim
