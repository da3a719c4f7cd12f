// Copies of configuration-flash sectors, taken before a write erases them,
// so that a camera's calibration always has a way back.
//
// A copy is one file: a 64-byte header, then the sectors' bytes. Header,
// little-endian: "FOVAFLSH", format 1 (16 bits), first sector (16 bits),
// sector count (16 bits), 0 (16 bits), CRC-32 of the sector bytes (32
// bits), 0 (32 bits), the time of the copy in seconds since 1970 UTC (64
// bits), the module's serial number (32 bytes, zero-padded). Its name:
// fova-flash-<serial>-<YYYYmmddTHHMMSSZ>-s<first>[-<last>].bin.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace fova::cli {

class FlashConnection;

struct SectorCopy {
  std::string serial;
  uint16_t first_sector = 0;
  uint16_t sectors = 0;
  int64_t taken = 0;  // seconds since 1970, UTC
  std::vector<uint8_t> bytes;
};

// Writes the copy into `folder` under a name no other file has, through a
// temporary file that is flushed to the disk before it takes that name,
// and reads it back. Throws a Failure saying what failed; no file is left
// then. Gives the file's path.
std::filesystem::path save_sector_copy(const std::filesystem::path &folder, const SectorCopy &copy);

// Reads a copy; throws a Failure when the file is none of ours, is cut
// short or is damaged.
SectorCopy load_sector_copy(const std::filesystem::path &path);

// Copies the whole sectors that `bytes` will occupy from `sector` on into
// `folder`, says where, and only then erases and writes them (read back).
// When the copy fails, nothing is erased.
void write_after_copy(const FlashConnection &flash, uint16_t sector, std::span<const uint8_t> bytes,
                      const std::filesystem::path &folder);

// "sector 50" or "sectors 49 to 51".
std::string sector_span(uint32_t first, uint32_t last);

}  // namespace fova::cli
