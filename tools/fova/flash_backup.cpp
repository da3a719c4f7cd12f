/*
 * Saves flash sectors to a file before they are overwritten, and reads such a file back while
 * checking its format, sector range, size and checksum. write_after_copy drives the sequence: read
 * the old sectors, save them through save_sector_copy, then write the new bytes. save_sector_copy
 * builds the header, picks an unused name, writes the file and runs it through load_sector_copy,
 * so a copy counts as saved once the reader accepts it. header_of and load_sector_copy use the
 * same byte offsets and have to change together. Failures travel as exceptions, which is what
 * keeps the final write from being reached.
 */
#include "flash_backup.h"

#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "atomic_file.h"
#include "failure.h"
#include "flash_access.h"
#include "paths.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

constexpr std::array<char, 8> magic{'F', 'O', 'V', 'A', 'F', 'L', 'S', 'H'};
// load_sector_copy refuses any other value, so a change to the header layout needs a new number
// here.
constexpr uint16_t format = 1;
constexpr size_t header_bytes = 64;
constexpr size_t serial_at = 32;
constexpr size_t serial_bytes = header_bytes - serial_at;

uint32_t checksum(std::span<const uint8_t> bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most 4 GiB a call; a copy holds 4 MiB at the most.
  crc = crc32(crc, bytes.data(), static_cast<uInt>(bytes.size()));
  return static_cast<uint32_t>(crc);
}

// Stores the low `width` bytes of `value`, lowest first, whatever the byte order of the host:
// 0x0102 in two bytes becomes 02 01. Neither put nor get checks that the field lies inside the
// span.
void put(std::span<uint8_t> out, size_t at, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t get(std::span<const uint8_t> in, size_t at, size_t width) {
  uint64_t value = 0;
  // Each byte is widened to 64 bits before the shift; a plain int could not be shifted by up to
  // 56.
  for (size_t i = 0; i < width; ++i) value |= uint64_t{in[at + i]} << (8 * i);
  return value;
}

std::array<uint8_t, header_bytes> header_of(const SectorCopy &copy) {
  // Zeroed first, so the gaps at 14 and 20 and the tail of a short serial are 0 in the file.
  std::array<uint8_t, header_bytes> header{};
  std::memcpy(header.data(), magic.data(), magic.size());
  put(header, 8, format, 2);
  put(header, 10, copy.first_sector, 2);
  put(header, 12, copy.sectors, 2);
  put(header, 16, checksum(copy.bytes), 4);
  put(header, 24, static_cast<uint64_t>(copy.taken), 8);
  // At most 31 bytes are copied, so the serial in the file ends in a zero byte; a longer one is
  // cut.
  std::memcpy(header.data() + serial_at, copy.serial.data(),
              std::min(copy.serial.size(), serial_bytes - 1));
  return header;
}

// The serial as a piece of a file name.
std::string name_piece(const std::string &serial) {
  std::string piece;
  for (const char c : serial) {
    // Spelled-out ranges do not depend on the locale. A slash or dot turns into an underscore, so
    // `A/1.2` gives `A_1_2` and a serial cannot lead out of the folder.
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    piece += plain ? c : '_';
  }
  return piece.empty() ? "unknown" : piece;
}

std::string utc_stamp(int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y%m%dT%H%M%SZ", &utc);
  return text.data();
}

// The first free name: an earlier copy, perhaps of the factory
// calibration, is never replaced.
fs::path free_name(const fs::path &folder, const SectorCopy &copy) {
  const uint32_t last = copy.first_sector + copy.sectors - 1;
  std::string stem = "fova-flash-" + name_piece(copy.serial) + "-" + utc_stamp(copy.taken) + "-s" +
                     std::to_string(copy.first_sector);
  // Three sectors from 49 on end the stem in `-s49-51`, a single one in `-s49`.
  if (last != copy.first_sector) stem += "-" + std::to_string(last);
  for (int n = 1;; ++n) {
    const fs::path path = folder / (stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".bin");
    // symlink_status does not follow links, so a dangling link also counts as a taken name.
    std::error_code ignored;
    if (!fs::exists(fs::symlink_status(path, ignored))) return path;
  }
}

[[noreturn]] void refuse(const fs::path &path, const std::string &why) {
  throw Failure(shown(path) + " " + why);
}

}  // namespace

fs::path save_sector_copy(const fs::path &folder, const SectorCopy &copy) {
  const std::array<uint8_t, header_bytes> header = header_of(copy);
  const fs::path path = free_name(folder, copy);
  std::vector<uint8_t> image(header.size() + copy.bytes.size());
  std::copy(copy.bytes.begin(), copy.bytes.end(),
            std::copy(header.begin(), header.end(), image.begin()));
  try {
    write_file_atomically(path, image);
  } catch (const Failure &failure) {
    throw Failure(std::string("no copy of the flash, so nothing written to it: ") + failure.what());
  }
  const SectorCopy back = load_sector_copy(path);
  // load_sector_copy has already matched the file against its own checksum; this holds it against
  // the bytes in memory.
  if (back.bytes != copy.bytes) {
    std::error_code ignored;
    fs::remove(path, ignored);
    throw Failure("the copy of the flash " + shown(path) + " reads back different");
  }
  return path;
}

SectorCopy load_sector_copy(const fs::path &path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Failure("cannot open " + shown(path));
  const std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  // The length test comes first: the magic and the header fields below are read without further
  // bounds checks.
  if (image.size() < header_bytes || !std::equal(magic.begin(), magic.end(), image.begin())) {
    refuse(path, "is no copy of flash sectors made by fova");
  }
  const std::span<const uint8_t> header(image.data(), header_bytes);
  if (get(header, 8, 2) != format) {
    refuse(path, "is a flash copy of format " + std::to_string(get(header, 8, 2)) +
                     ", which this fova does not read");
  }
  SectorCopy copy;
  copy.first_sector = static_cast<uint16_t>(get(header, 10, 2));
  copy.sectors = static_cast<uint16_t>(get(header, 12, 2));
  copy.taken = static_cast<int64_t>(get(header, 24, 8));
  const auto *serial = reinterpret_cast<const char *>(header.data() + serial_at);
  copy.serial.assign(serial, strnlen(serial, serial_bytes));
  // The sum is taken as int, so it cannot wrap at 16 bits: sector 65535 plus 1 is 65536.
  if (copy.sectors == 0 || copy.first_sector + copy.sectors > flash_sectors) {
    refuse(path, "names sectors outside the flash (" + std::to_string(copy.sectors) +
                     " from sector " + std::to_string(copy.first_sector) + ")");
  }
  const size_t expected = header_bytes + size_t{copy.sectors} * flash_sector_bytes;
  if (image.size() != expected) {
    refuse(path, "holds " + std::to_string(image.size()) + " bytes, but a copy of " +
                     sector_span(copy.first_sector, copy.first_sector + copy.sectors - 1) +
                     " holds " + std::to_string(expected));
  }
  copy.bytes.assign(image.begin() + header_bytes, image.end());
  if (checksum(copy.bytes) != get(header, 16, 4)) {
    refuse(path, "is damaged: its sector bytes do not match their checksum");
  }
  return copy;
}

void write_after_copy(const FlashConnection &flash, uint16_t sector, std::span<const uint8_t> bytes,
                      const fs::path &folder) {
  // Rounds up, since a sector that is only partly filled is copied whole: one byte more than a
  // sector makes 2.
  const auto sectors =
      static_cast<uint16_t>((bytes.size() + flash_sector_bytes - 1) / flash_sector_bytes);
  SectorCopy copy{flash.serial(), sector, sectors, static_cast<int64_t>(std::time(nullptr)),
                  flash.read(sector, uint32_t{sectors} * flash_sector_bytes)};
  const fs::path path = save_sector_copy(folder, copy);
  // Told before the write, so the way back is known even if the write throws.
  std::printf("Saved flash %s as %s (fova flash restore puts it back)\n",
              sector_span(sector, sector + sectors - 1).c_str(), shown(path).c_str());
  flash.write(sector, bytes);
}

std::string sector_span(uint32_t first, uint32_t last) {
  return first == last ? "sector " + std::to_string(first)
                       : "sectors " + std::to_string(first) + " to " + std::to_string(last);
}

}  // namespace fova::cli
