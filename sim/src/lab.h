// The simulated lab: the modules on the device list, the handles the host
// made, the clock and the bus trace, all behind one lock that every entry
// point takes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "clock.h"
#include "device.h"
#include "fovasim.h"
#include "trace.h"

namespace fovasim {

// A module-library handle: the host copy of the wire-ins and the wire-outs
// of the last sample belong to the handle, not to the module.
struct Handle {
  WireIns host{};
  std::array<uint16_t, fova::ep::wire_out_count> latched{};
  int device = -1;  // index in the device list, -1 while none is open or since it was unplugged
};

class Lab {
 public:
  Lab();  // built-in defaults, then the environment

  std::mutex mutex;
  Clock clock;
  Trace trace;
  uint32_t pipe_timeout_ms = 1000;

  // Built-in defaults; open handles stay valid and see the fresh modules.
  void reset();

  int device_count() const { return count_; }
  // Modules added to the list are fresh ones; handles open on a module that
  // leaves it lose it for good.
  void set_device_count(int count);
  // Module `index` leaves the list as an unplugged one does: the modules
  // after it move up one place, and the handles open on it lose it for good.
  void unplug(int index);
  // Module `index` of the list, or null outside it.
  Device *device(int index);

  void *add_handle();
  void remove_handle(void *h);
  Handle *handle(void *h);
  // The module open on `handle`, or null (none open, or unplugged since).
  Device *device_of(const Handle *handle);

  // Lets time pass until `t`: moves a manual clock there; in real time it
  // sleeps without the lock, at most a short slice, so the caller looks again
  // at a world other threads may have changed.
  void wait_until(std::unique_lock<std::mutex> &lock, int64_t t);

 private:
  // Handles open on module `index` lose it.
  void forget_module(int index);

  int count_ = 1;
  std::array<std::unique_ptr<Device>, FOVASIM_MAX_DEVICES> devices_;
  std::unordered_map<void *, std::unique_ptr<Handle>> handles_;
};

Lab &lab();

// Applies FOVASIM_SCENE, FOVASIM_RATE, FOVASIM_SEED, FOVASIM_DEVICES and
// FOVASIM_FLASH; values that do not parse are ignored.
void apply_environment(Lab &lab);

}  // namespace fovasim
