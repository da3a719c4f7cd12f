// One simulated FPGA module: its identity, its configuration flash, the
// design its FPGA runs (camera or flash access) and the device side of its
// endpoints: the device copy of the wire-ins, triggers and pipes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "camera.h"
#include "flash.h"
#include "frame_settings.h"
#include "module_config.h"
#include "rng.h"

namespace fovasim {

// Pipe transfers made to fail on purpose.
struct PipeFault {
  int ep = -1;  // -1: any endpoint
  uint64_t first = 0;
  uint64_t count = 0;
  uint64_t seen = 0;  // matching transfers since the fault was set

  // Counts a transfer on `endpoint`; true when it is to fail.
  bool hit(int endpoint);
};

// An unplug that comes with a module's call of one kind.
struct UnplugFault {
  int kind = 0;       // a fovasim_event_kind
  uint64_t nth = 0;   // 0: none
  uint64_t seen = 0;  // calls of that kind since the fault was set

  // Counts a call of `call_kind`; true when the module is to be unplugged
  // as it begins.
  bool hit(int call_kind);
};

class Device {
 public:
  explicit Device(int index);
  Device(const Device &) = delete;
  Device &operator=(const Device &) = delete;

  ModuleConfig config;
  Flash flash;
  FlashController flash_controller{flash};
  Camera camera{config};
  PipeFault fault;
  UnplugFault unplug_fault;

  int design() const { return design_; }
  const WireIns &wire_ins() const { return wire_ins_; }

  // Power-up: the module loads the camera design from its flash.
  void boot();
  // 0, or FOVASIM_ERR_BITSTREAM for a file that is no known design.
  int configure(std::string_view file);
  void set_seed(uint64_t seed);

  void update_wire_ins(const WireIns &host, int64_t now);
  uint16_t wire_out(int ep, int64_t now);
  // 0, or FOVASIM_ERR_ENDPOINT for a trigger word the module lacks.
  int trigger(int ep, int bit, int64_t now);

  bool serves_pipe_in(int ep) const;
  bool serves_pipe_out(int ep) const;
  void write_pipe(int ep, std::span<const uint8_t> data);
  Readiness pipe_out_ready(int ep, uint64_t length, int64_t now);
  void read_pipe(int ep, std::span<uint8_t> out, int64_t now);

 private:
  int design_ = 0;
  WireIns wire_ins_{};
  Wyrand qrn_{0};
};

}  // namespace fovasim
