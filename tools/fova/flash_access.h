// Maintenance access to the module's configuration flash: 64 sectors of
// 65536 bytes; sectors 50 and 51 hold the calibration every camera start
// reads. Opening it loads the flash-access design into the module's FPGA,
// which replaces the camera design until the module is opened again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "FOVA_SDK.h"

namespace fova::cli {

inline constexpr uint32_t flash_sector_bytes = 65536;
inline constexpr uint16_t flash_sectors = 64;
inline constexpr uint16_t deadtime_sector = 50;
inline constexpr uint16_t gate_sector = 51;

class FlashConnection {
 public:
  // Connects from the module's folder (the design file lies there); throws a
  // Failure with the reason, after showing the SDK's lines.
  FlashConnection(const std::filesystem::path &module_dir, bool verbose);
  ~FlashConnection();
  FlashConnection(const FlashConnection &) = delete;
  FlashConnection &operator=(const FlashConnection &) = delete;

  // The module's serial number, as the connection reported it.
  const std::string &serial() const { return serial_; }

  std::vector<uint8_t> read(uint16_t sector, uint32_t length) const;
  // Erases the sectors the bytes need from `sector` on, programs them and
  // reads them back; throws a Failure when they differ.
  void write(uint16_t sector, std::span<const uint8_t> bytes) const;

 private:
  okFrontPanel_HANDLE device_ = nullptr;
  std::string serial_;
};

}  // namespace fova::cli
