// Test helpers: a module-library session on one handle, used the way the SDK
// uses it, and the fixture every simulated-module test starts from.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fovasim.h"
#include "protocol/endpoints.h"
#include "protocol/module_api.h"

namespace simtest {

namespace ep = fova::ep;
namespace ctl = fova::ctl;
namespace st = fova::st;
namespace geom = fova::geom;
namespace flash_cmd = fova::flash_cmd;

// Fresh lab on the manual clock.
class SimTest : public testing::Test {
 protected:
  void SetUp() override {
    fovasim_reset();
    fovasim_clock_set_manual(1);
  }
};

// The settings of one acquisition as the SDK sends them (0-based windows).
struct Acquisition {
  uint16_t exposure = 1000;  // 20 ns units; 1037 is normal mode (16-bit)
  uint16_t integrated = 1;
  uint32_t frames = 10;
  uint32_t row_first = 0, row_last = 31, col_first = 0, col_last = 31;

  uint32_t pixels() const { return (row_last - row_first + 1) * (col_last - col_first + 1); }
  // The SDK records a surplus of frames beyond the ones it asks for.
  uint32_t total_frames() const { return frames + 1024 / pixels() + 1; }
  int64_t period_ns() const { return int64_t{20} * exposure * integrated; }
};

class Session {
 public:
  // Constructs a handle and opens the module with `serial` ("" = the first).
  explicit Session(const char *serial = "");
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  okFrontPanel_HANDLE handle() const { return h_; }
  int open_result() const { return open_result_; }

  void set(int ep, uint32_t value, uint32_t mask = 0xFFFF);
  void update();
  // Samples the wire-outs and gives `ep`.
  uint16_t sample(int ep);
  int trigger(int bit);
  long read(int ep, int block, long length, uint8_t *data);
  // A read that must succeed in full.
  std::vector<uint8_t> read_all(int ep, int block, long length);
  long write(int ep, int block, std::vector<uint8_t> data);

  // The settings transfer of the SDK, without the command word.
  void send_settings(const Acquisition &a);
  // The command word (bits 9 and 10 stay as they are, like the SDK's).
  void command(uint16_t word);
  // Word with bit 0 set, then clear: the acquisition starts.
  void start(const Acquisition &a, uint16_t base);
  void hold(uint16_t base) { command(base | ctl::hold); }
  void ram_reset();
  // Gate off (bit 9) or on with a width code, as the SDK programs it.
  void gate_off();
  void gate_width(int width_code);
  void holdoff(uint16_t index);
  uint32_t memory_level();

  // One sector through the flash controller, exactly as the SDK reads it.
  std::vector<uint8_t> read_sector(uint16_t sector);

 private:
  okFrontPanel_HANDLE h_;
  int open_result_;
};

// Base words of the command word.
inline constexpr uint16_t snap_word = 0x0006;
inline constexpr uint16_t live_word = 0x080E;
inline constexpr uint16_t stream_word = 0x0806;

// The frame index the stamp scene writes into the first 4 bytes of a frame.
uint32_t stamp_at(const uint8_t *frame);
uint16_t value16(const std::vector<uint8_t> &bytes, size_t index);

}  // namespace simtest
