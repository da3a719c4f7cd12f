/*
 * Opens the module's configuration flash through the SDK and reads or writes it by sector. The
 * constructor connects and keeps the handle that read and write use and the destructor closes.
 * Each write is followed by a read of the same range, and a failed call or a mismatch is thrown as
 * a Failure.
 */
#include "flash_access.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "failure.h"
#include "message_capture.h"
#include "paths.h"

namespace fova::cli {
namespace {

// The order matters: entry 0 belongs to result -1, entry 4 to result -5.
constexpr std::array<const char *, 5> connect_failures{
    "the module library could not be loaded",
    "no module could be opened",
    "the module is of an unsupported board model",
    "the flash-access design (accessflash.bit) could not be loaded",
    "the flash-access design does not answer",
};

// The serial from the connection's "Device serial number: ..." line.
std::string serial_in(const std::string &chatter) {
  constexpr std::string_view label = "Device serial number: ";
  const size_t at = chatter.find(label);
  if (at == std::string::npos) return "";
  const size_t from = at + label.size();
  // Without a line end the subtraction still gives a huge count, which substr cuts to the rest of
  // the text.
  return chatter.substr(from, chatter.find('\n', from) - from);
}

}  // namespace

FlashConnection::FlashConnection(const std::filesystem::path &module_dir, bool verbose) {
  intptr_t result = 0;
  {
    // The inner block ends the directory change and the capture before a Failure can be thrown
    // below.
    const ScopedDirectory in_module(module_dir);
    MessageCapture capture;
    result = ConnectToOk();
    const std::string chatter = capture.release();
    if (verbose || result < 0) std::fputs(chatter.c_str(), stdout);
    serial_ = serial_in(chatter);
  }
  if (result < 0) {
    // A result of -3 gives index 2, the third text; codes beyond the table are reported as
    // unknown.
    const auto index = static_cast<size_t>(-result - 1);
    throw Failure(std::string("cannot reach the configuration flash: ") +
                  (index < connect_failures.size() ? connect_failures[index] : "unknown failure") +
                  " (ConnectToOk returned " + std::to_string(result) + ")");
  }
  device_ = reinterpret_cast<okFrontPanel_HANDLE>(result);
}

// Does not run when the constructor throws, so an error code is never closed as a handle.
FlashConnection::~FlashConnection() { CloseOKConnection(device_); }

std::vector<uint8_t> FlashConnection::read(uint16_t sector, uint32_t length) const {
  std::vector<uint8_t> bytes(length);
  // The read call takes a byte address, so sector 50 becomes 50 * 65536 = 3,276,800; the write
  // call takes the sector number itself.
  const int result =
      Flash_ReadNBytes(device_, uint32_t{sector} * flash_sector_bytes, length, bytes.data());
  if (result != 0) {
    throw Failure("cannot read " + std::to_string(length) + " bytes from flash sector " +
                  std::to_string(sector) + " (Flash_ReadNBytes returned " + std::to_string(result) +
                  ")");
  }
  return bytes;
}

void FlashConnection::write(uint16_t sector, std::span<const uint8_t> bytes) const {
  const auto length = static_cast<uint32_t>(bytes.size());
  const int result = Flash_WriteNBytes(device_, sector, length, bytes.data());
  if (result != 0) {
    throw Failure("cannot write " + std::to_string(length) + " bytes from flash sector " +
                  std::to_string(sector) + " on (Flash_WriteNBytes returned " +
                  std::to_string(result) + ")");
  }
  // A write that reports success is still compared byte for byte, over just the length written.
  const std::vector<uint8_t> back = read(sector, length);
  if (!std::equal(bytes.begin(), bytes.end(), back.begin())) {
    throw Failure("the flash from sector " + std::to_string(sector) +
                  " on reads back different from what was written");
  }
}

}  // namespace fova::cli
